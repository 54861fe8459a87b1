/*
 * Adopts the environment's character classes; a locale that cannot be set yields false.
 */
#include "locale_ctype.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

bool set_ctype_from_environment() {
    if (setlocale(LC_CTYPE, "") == nullptr) return false;
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}
