// Seed bytes from the kernel (never reseeds the process-wide rand()).
#pragma once
#include <cstddef>

// Fills n bytes; false when the kernel could not supply them.
bool kv_random_bytes(void *buf, size_t n);
