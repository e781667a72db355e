#pragma once

#include "base/outcome.h"
#include "coaching/guide.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What Murmurline says to a chat completions server and how it reads the answers. Pure
// functions; the transport lives in LocalModel.
namespace chat {

// The fixed instructions, sent as the system message of every request.
QString instructions();

// The prompt: "Brief: ", the first 600 characters of the notes, a line feed,
// "Client audio, most recent last: " and the last 1400 characters of the client text. Each
// piece is also held to 8 UTF-16 code units a character on average (and each character to
// text::clusterLimit code points), so that no text makes a request heavier than about 50 kB.
QString prompt(const QString& text, const QString& brief);

// The answer schema "Coaching" as compact JSON text, with each property's description or (for
// the text of the prompt) without. Its properties stay in card order (reply, question, check),
// since models fill them in the order they are given.
QByteArray schema(bool described = true);

// The user message: a paragraph that gives the schema to the model (without the descriptions,
// which small models copy into their answers), a blank line, then the prompt. Only the client
// text at its end changes from one request of a session to the next.
QString message(const QString& text, const QString& brief);

// The most tokens a suggestion may answer with.
constexpr int answerTokens = 180;

// The JSON body of one stateless chat completion request. A warm-up asks the same with no
// client text and a single token, so that the server caches all that comes before the text.
QByteArray request(const QString& model, const QString& text, const QString& brief,
                   int tokens = answerTokens);

// The card triple in a chat completion answer, or why it cannot be read. The properties are read
// in card order and the first that is missing or not text ends the reading; each card is
// text::plain(), without bidirectional controls and with no character over clusterLimit. Content
// that is no JSON object in an answer that stopped at the token limit is reported as cut off.
Outcome<Cards> answer(const QByteArray& body);

// The server's own message in an error body ({"error": {"message": ...}}, {"error": ...} or
// plain text) as text::line() has it, cut to its first 200 characters, or an empty string.
QString error(const QByteArray& body);

// The model ids of a models listing ({"data": [{"id": ...}, ...]}), or nothing when the body is
// not such a listing. Ids longer than 256 code units, or holding anything text::plain() takes
// out or changes (controls, line breaks, tabs, private-use characters), name no real model and
// are left out.
std::optional<QStringList> models(const QByteArray& body);

} // namespace chat
