// The one voice of movra on standard error: every line begins with
// "movra: ", or "movra: warning: " for a run that goes on. Scripts that judge
// runs read these prefixes, so they are written here alone, from the texts
// movra-many reads too.
#include <cstdarg>

#include "samples/samples.h"

void complain(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    errorLine(COMPLAINT_PREFIX, format, args);
    va_end(args);
}

void warn(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    errorLine(WARNING_PREFIX, format, args);
    va_end(args);
}

const char* countText(std::uint64_t count, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}
