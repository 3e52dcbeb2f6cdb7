// The library's version record, compiled in.
#pragma once

#define KV_VERSION_MAJOR 2
#define KV_VERSION_MINOR 5
#define KV_VERSION_PATCH 13
#define KV_VERSION_BUILD 502
// "FileVersion" of the version record (language 0x0409, code page 0x04B0).
#define KV_FILE_VERSION "2, 5, 13, 502"
