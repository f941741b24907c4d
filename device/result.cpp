#include "device/result.h"

namespace myrk5 {

int ExitStatusOf(Outcome o)
{
    switch (o) {
    case Outcome::Done: return 0;
    case Outcome::NotConfirmed:
    case Outcome::Damaged: return 3;
    case Outcome::Cancelled: return 130;
    case Outcome::Removed:
    case Outcome::NoAnswer:
    case Outcome::Busy:
    case Outcome::Overflow:
    case Outcome::FileError:
    case Outcome::Failed: return 1;
    }
    return 1;
}

} // namespace myrk5
