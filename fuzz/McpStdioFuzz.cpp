// MCP messages as a client sends them over standard input: any bytes, one message a line.
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "McpFixture.h"

#include <cstdio>

TALVOREN_FUZZ_TARGET(mcp_stdio) {
    std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!in) return 0;
    char* written = nullptr;
    std::size_t length = 0;
    std::FILE* out = ::open_memstream(&written, &length);
    if (out) {
        talvoren::fuzz::mcpServer().run(in, out);
        std::fclose(out);
    }
    std::fclose(in);
    std::free(written);
    return 0;
}
