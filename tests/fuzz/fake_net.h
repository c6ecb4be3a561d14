#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An in-memory network in place of the socket layer: every connection the HTTP client opens
// serves the next bytes of one script, so a fuzz input plays the server.
namespace tov::fuzz {

enum class StreamEnd {
    Close,   // the server closes in order
    Reset,   // the connection is reset
    Timeout, // the server goes silent
};

struct FakeNetwork {
    std::string_view Script;              // what the server still has to send
    std::vector<std::size_t> ChunkLimits; // most bytes one Receive returns, in turn
    std::size_t NextChunk = 0;
    StreamEnd End = StreamEnd::Close; // what a read past the script meets
    bool KeptIdle = true;             // what IsIdle says of an open connection
    bool RefuseReconnect = false;     // only the first connection is accepted
    std::string Sent;                 // every byte the client sent
    int Connects = 0;
    std::string LastHost; // where the last connection went
    std::uint16_t LastPort = 0;
};

// The one network of the process; reset it for every input.
FakeNetwork& Network();

} // namespace tov::fuzz
