#pragma once

#include "base/outcome.h"

#include <QUrl>

// The base address of a model server on this computer, or why it is refused. Prompts must never
// leave the machine, so only loopback hosts pass: localhost, 127.0.0.0/8 and ::1, over http or
// https, with no user name or password (which could hide the real host, as in
// http://127.0.0.1@example.org). The result has no trailing slash, so paths can be appended.
Outcome<QUrl> endpoint(const QString& address);

// The address of one operation below a base from endpoint(), such as "/models" below
// "http://127.0.0.1:11434/v1".
QUrl operationUrl(const QUrl& base, const QString& path);
