"""End-to-end harness: the real Tov.Exe under Wine + Xvfb, looked at from outside.

Each test gets a WINEPREFIX of its own, copied from the run's template; the program is
installed into C:\\Tov there. Windows, message boxes and shell links are read through
tov_inspect (our own Windows program, running in the same prefix), the registry through
Wine's reg.exe, pixels through a screenshot, input through xdotool.

Environment (set by CTest): TOV_EXE, TOV_BIN_DIR, TOV_INSPECT, TOV_SEAL, TOV_SCRIPTS; optional
TOV_WINE_TEMPLATE (the caller's template, as scripts/test.sh gives it, made there if
missing), else TOV_E2E_TEMPLATE (the build's own, which the CTest entry e2e_wine_template
makes), else one under a lock in /tmp; and
TOV_E2E_KEEP=1 (keep each test's prefix for a post-mortem).

Every wait is bounded; teardown ends only what the test started: its processes by pid,
and Wine through `wineserver -k` for the test's own prefix.

Its parts: base (the error, waits, fixed names), prefix (the prefix and its processes),
registry (registry and sealed settings), screen (windows, input and screen), servers (servers
and pictures; file_server.py runs as the file server's own process), cases (the test cases'
bases). Every name is exported here: tests and the benchmark import harness and nothing below
it.
"""

from .base import (EXE_NAME, INSTALL_DIR, SCREEN_SIZE, SETTINGS_KEY, SWITCHES, HarnessError,
                   _die_with_parent, free_port, required_env, unix_to_wine, wait_until,
                   wait_until_or_none)
from .cases import (COLOURS, LINK_NAME, OTHER_COLOURS, PAGE_URL, WidgetTestCase, WineTestCase,
                    image_answer, in_turn, picture)
from .prefix import (MACHINE_LOCALE, SCRIPTS, WINE64, WINE_ENV, WINESERVER, Display, Prefix,
                     Process, display, set_log_pixels, template, wine_env)
from .registry import REG_DEFAULT_NAME, REG_NO_KEY, REG_NO_VALUE, REG_NOT_SET
from .screen import (APPLICATION_CLASS, DIALOG_CLASS, MENU_CLASS, MENU_STEPS, SETTINGS_CLASS,
                     SYSTEM_CLASSES, WIDGET_CLASS, WS_CAPTION, WS_EX_APPWINDOW, WS_EX_TOOLWINDOW,
                     WS_EX_TOPMOST, WS_POPUP, WS_THICKFRAME, dialog_buttons, dialog_has_icon,
                     dialog_texts, pixel_share)
from .servers import (CachingProxy, FileServer, ScriptedServer, ServedRequest, endless, http_answer,
                      never_answer, quadrant_picture, quadrant_points, reset_after, revalidating,
                      shows_colours, stall_after, trickle, unacknowledged, wait_peer)
