"""A picture the user can trust to be current, with the sealed switch `fresh`: requests that
revalidate with the server (and through a caching proxy), a refresh the user asks for that no
cache may answer, a mark on a picture the server has not confirmed for a while, and a busy
server's Retry-After kept.

Every test seals a period of 2 s."""

import shutil
import tempfile
import unittest

import harness
from harness import (COLOURS, OTHER_COLOURS, PAGE_URL, WidgetTestCase, picture, quadrant_points,
                     shows_colours, wait_until)
from harness import http_answer as answer

PERIOD = 2
SIZE = (320, 240)
PLACE = (60, 70)
ETAG = '"tov-1"'
LAST_MODIFIED = "Wed, 16 Dec 2026 10:00:00 GMT"


def revalidated(request):
    return request.headers("If-None-Match") == [ETAG]


class FreshTest(WidgetTestCase):

    def start(self, url, settings):
        self.wine.seal(dict({"period": str(PERIOD)}, **settings))
        self.wine.park_pointer()
        proc = self.wine.start_tov(url, PAGE_URL, "T", PLACE[0], PLACE[1], 35)
        self.addCleanup(self.wine.stop, proc)
        return proc, self.wine.wait_widget()

    def revalidation(self, server):
        """The widget's second request to server, the first timed one: it must revalidate the
        first answer."""
        second = server.wait_requests(2, timeout=10 * PERIOD)[1]
        self.assertTrue(revalidated(second), second)
        return second

    def shows(self, widget, colours):
        points = quadrant_points(widget["rect"], colours)
        return shows_colours(self.wine.grab(), points)

    def wait_shows(self, widget, colours, what):
        wait_until(lambda: self.shows(widget, colours), 10 * PERIOD, 0.3, what)

    def badge_point(self, widget):
        """The middle of the mark's place at 96 dpi (16 px, a quarter of that in from the top
        and right edges), in the top-right quadrant's colour until marked."""
        _, top, right, _ = widget["rect"]
        return right - 12, top + 12

    def marked(self, widget):
        x, y = self.badge_point(widget)
        seen = self.wine.grab().getpixel((x, y))
        return any(abs(a - b) > 40 for a, b in zip(seen, COLOURS[1]))

    def test_timed_refreshes_revalidate_and_the_menus_refresh_goes_to_the_server(self):
        respond = harness.revalidating(picture(SIZE), ETAG, LAST_MODIFIED)
        server = self.serve(respond)
        _, widget = self.start(server.url("/pic.png"), {"fresh": "1"})
        self.assert_shows(widget, SIZE, COLOURS)
        first = server.requests[0]
        for name in ("If-None-Match", "If-Modified-Since"):
            self.assertEqual(first.headers(name), [], first)

        second = self.revalidation(server)
        self.assertEqual(second.headers("If-Modified-Since"), [LAST_MODIFIED], second)
        self.assertEqual(second.headers("Cache-Control"), ["max-age=0"], second)
        # The 304 keeps the picture as it was.
        self.wine.wait_idle(widget)
        self.wine.park_pointer()
        self.assert_shows(self.widget_now(), SIZE, COLOURS)

        # The user asks for the picture as it is now: no validator, no cache's copy.
        respond.body, respond.etag = picture(SIZE, OTHER_COLOURS), '"tov-2"'
        count = server.count()
        self.wine.choose(widget, "Refresh")
        asked = server.wait_requests(count + 1)[count]
        self.assertEqual(asked.headers("Cache-Control"), ["no-cache"], asked)
        self.assertEqual(asked.headers("Pragma"), ["no-cache"], asked)
        self.assertEqual(asked.headers("If-None-Match"), [], asked)
        self.wine.park_pointer()
        self.wait_shows(widget, OTHER_COLOURS, "the server's new picture")

    def test_with_fresh_off_requests_carry_no_validator_and_no_cache_words(self):
        server = self.serve(harness.revalidating(picture(SIZE), ETAG, LAST_MODIFIED))
        _, widget = self.start(server.url("/pic.png"), {"fresh": "0"})
        self.assert_shows(widget, SIZE, COLOURS)
        server.wait_requests(2, timeout=10 * PERIOD)
        self.wine.choose(widget, "Refresh")
        for request in server.wait_requests(3):
            for name in ("If-None-Match", "If-Modified-Since", "Cache-Control", "Pragma"):
                self.assertEqual(request.headers(name), [], request)

    def test_a_server_that_fails_for_a_while_marks_the_picture_until_it_answers(self):
        good = harness.revalidating(picture(SIZE), ETAG)
        failing = {"on": False}
        server = self.serve(lambda request, index: answer("HTTP/1.1 503 Service Unavailable")
                            if failing["on"] else good(request, index))
        _, widget = self.start(server.url("/pic.png"), {"fresh": "1"})
        self.assert_shows(widget, SIZE, COLOURS)
        self.revalidation(server)
        self.wine.park_pointer()
        self.assertFalse(self.marked(widget), "a mark on a confirmed picture")

        failing["on"] = True
        # More than two periods unconfirmed, the back-off's waits included.
        wait_until(lambda: self.marked(widget), 30 * PERIOD, 0.3, "the mark of an old picture")
        # The rest of the picture stays as it was.
        self.assertTrue(self.shows(widget, COLOURS))

        failing["on"] = False
        count = server.count()
        self.wine.choose(widget, "Refresh")
        server.wait_requests(count + 1)
        self.wine.park_pointer()
        wait_until(lambda: not self.marked(widget), 10 * PERIOD, 0.3, "the mark to go")
        self.assertTrue(self.shows(widget, COLOURS))

    def test_retry_after_holds_the_timed_tries_back(self):
        good = harness.revalidating(picture(SIZE), ETAG)
        busy = answer("HTTP/1.1 503 Service Unavailable", headers=["Retry-After: 10"])
        server = self.serve(lambda request, index: busy if index == 2 else good(request, index))
        _, widget = self.start(server.url("/pic.png"), {"fresh": "1"})
        self.revalidation(server)
        held = server.wait_requests(3, timeout=10 * PERIOD)[2]
        after = server.wait_requests(4, timeout=10 + 10 * PERIOD)[3]
        # Arrival times of the server's own clock: the widget kept quiet for the ten seconds.
        self.assertGreaterEqual(after.arrived - held.arrived, 9.5,
                                "asked again before the Retry-After ran out")
        self.assert_shows(self.widget_now(), SIZE, COLOURS)

    def through_proxy(self, fresh):
        """A widget whose picture comes through squid, which has stored the first answer; then
        the server's picture changes."""
        # A folder of its own in /tmp: squid's user cannot reach into the prefix's folder.
        folder = tempfile.mkdtemp(prefix="tov-e2e-squid-")
        self.addCleanup(shutil.rmtree, folder, True)
        proxy = harness.CachingProxy(folder)
        self.addCleanup(proxy.close)
        respond = harness.revalidating(picture(SIZE), ETAG)
        server = self.serve(respond)
        _, widget = self.start(server.url("/pic.png"), {
            "fresh": fresh, "addres": "127.0.0.1", "port": str(proxy.port)})
        self.assert_shows(widget, SIZE, COLOURS)
        self.assertGreaterEqual(server.count(), 1, "the picture did not come through the proxy")
        respond.body, respond.etag = picture(SIZE, OTHER_COLOURS), '"tov-2"'
        return server, widget

    def test_through_a_caching_proxy_the_menus_refresh_and_timed_ones_reach_the_server(self):
        server, widget = self.through_proxy("1")
        count = server.count()
        self.wine.choose(widget, "Refresh")
        server.wait_requests(count + 1)
        self.wine.park_pointer()
        self.wait_shows(widget, OTHER_COLOURS, "the server's new picture through the proxy")

        # A timed refresh makes the proxy ask the server again.
        count = server.count()
        request = server.wait_requests(count + 1, timeout=10 * PERIOD)[count]
        self.assertEqual(request.target, "/pic.png", request)
        self.assert_shows(self.widget_now(), SIZE, OTHER_COLOURS)

    def test_through_a_caching_proxy_with_fresh_off_the_stored_copy_shows(self):
        server, widget = self.through_proxy("0")
        count = server.count()
        # The proxy's stored copy answers the menu's refresh and the timed ones alike.
        self.wine.choose(widget, "Refresh")
        self.wine.wait_idle(widget)
        self.wine.park_pointer()
        self.assert_shows(self.widget_now(), SIZE, COLOURS)
        self.assertEqual(server.count(), count, server.requests)


if __name__ == "__main__":
    unittest.main()
