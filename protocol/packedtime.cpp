#include "protocol/packedtime.h"

#include <chrono>

namespace myrk5 {

bool PackedTime::valid() const
{
    using namespace std::chrono;
    const year_month_day date {year(Year()), month(unsigned(Month())), day(unsigned(Day()))};
    return date.ok() && Hour() <= 23 && Minute() <= 59 && Second() <= 59;
}

} // namespace myrk5
