// Layout checks of the PKCS#11 header live in p11.h.
#include "token/p11.h"
