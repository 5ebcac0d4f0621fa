#include "log/IntToStdString.h"

#include <locale>
#include <sstream>

std::string IntToStdString(const int& value)
{
    std::ostringstream text;
    // A host may install a global locale with digit grouping; the CSV needs plain digits.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}
