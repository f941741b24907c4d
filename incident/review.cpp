#include "incident/review.h"

#include "incident/sources.h"

namespace myrk5 {

std::optional<std::int64_t> ParseReviewTime(QStringView) { return std::nullopt; }
QString FormatReviewTime(std::int64_t seconds) { return QString::fromStdString(FormatIsoTime(seconds)); }
QString AlarmKindText(AlarmKind) { return {}; }
QString AnswerText(Answer) { return {}; }
QString MessageKindText(MessageKind) { return {}; }
int Lane::lastEventAt(std::int64_t) const { return -1; }
QString Lane::offsetText() const { return {}; }
std::vector<AlarmSpan> Review::alarms() const { return {}; }
Review BuildReview(const std::vector<ReviewSource>&, std::int64_t from, std::int64_t to)
{
    return Review {from, to, {}, {}};
}

} // namespace myrk5
