#pragma once

#include <ctime>
#include <string>

namespace mollwick {

// The modification time as local time of the current zone:
// "YYYY/MM/DD hh:mm:ss", the year in full.
std::string FormatLocalTime(const timespec& when);

// The same time as ISO 8601 local time with its offset from UTC:
// "YYYY-MM-DDThh:mm:ss+hh:mm".
std::string FormatIsoLocalTime(const timespec& when);

}  // namespace mollwick
