// NULL_RANDOM=1: the function list leaves C_GenerateRandom empty, as a
// careless module might.
#include "p11test.h"

static void install_null_entries(CK_FUNCTION_LIST *list) {
  if (p11t_setting("NULL_RANDOM", 0)) list->C_GenerateRandom = nullptr;
}
P11T_FEATURE(null_entries, install_null_entries);
