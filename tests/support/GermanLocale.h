#pragma once

#include <string>

// Makes a German UTF-8 locale (decimal comma, German month names) loadable by
// setlocale, and returns its name, or "" when none can be had. A system
// without it installed gets one compiled once per process into a temporary
// folder named by LOCPATH, from the locale sources of Debian's "locales".
std::string GermanLocale();
