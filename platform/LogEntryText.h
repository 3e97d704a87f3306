#pragma once
// How one log entry is written into a session log file.
//
// The window's entries end in CR LF, some hold more than one line, and the file-name line holds
// two backspace characters. In the file each entry starts on a line of its own with its time of
// day; its further lines follow indented by the width of the stamp, so that any line that does
// not start with a time belongs to the entry above it:
//
//   10:31:07.412 *************************************
//   10:31:07.412 File  /home/op/plc/KQ3.sys
//   10:31:09.020 Download ended
//                press Download to start again
//
// Line breaks (CR LF, LF or a lone CR) become LF. Those before the first and after the last text
// of an entry are dropped, as they only space out the window; an empty line between two lines of
// text stays, empty. An entry without text is its stamp alone. A backspace is
// written as a blank, as the window shows it, and so is any other control character but a tab,
// so that the file shows the same in a terminal. Bytes that are not UTF-8 (a path in another
// encoding) become U+FFFD, so the file is always valid UTF-8 text.

#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"

namespace kq {

// "HH:MM:SS.mmm "
std::string TimeOfDayStamp(const LocalTime& time);

// The lines of one entry as they go into the file, each ending in LF.
std::string LogEntryText(const LocalTime& time, std::string_view entry);

// The lines of one entry without stamp or line ends, cleaned as above, without the empty lines
// at its ends: what a terminal or a job record shows of it. An entry without text has none.
std::vector<std::string> LogEntryLines(std::string_view entry);

}  // namespace kq
