// English the program's own messages share: a count with its noun ("1 device", "2 devices")
// and a model name with its article ("a ZELTA 5", "an ORVEX 5x").
#pragma once

#include <QString>

namespace myrk5 {

// "1 device", "0 devices", "2 devices".
QString Counted(qint64 n, const char* one, const char* many);
// "a ZELTA 5", "an ORVEX 5x"; capital: "A ZELTA 5", "An ORVEX 5x".
QString WithArticle(const QString& name, bool capital = false);

} // namespace myrk5
