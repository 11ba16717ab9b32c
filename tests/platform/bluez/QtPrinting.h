#pragma once

#include <QString>
#include <QUuid>

#include <ostream>
#include <string>

// Readable Qt values in test failures (found by argument-dependent lookup,
// so in the global namespace like the types).
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUuid& uuid, std::ostream* out) { *out << uuid.toString().toStdString(); }
