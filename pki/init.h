// Start-up details other engine files need.
#pragma once
#include <cstdint>

// Number of the smart-card logon usage (1.3.6.1.4.1.311.20.2.2).
int zmCryptSmartcardLoginNid();
// The low 12 bits (the reason) of the newest error code of this thread.
uint32_t zmCryptPopLastReason();
