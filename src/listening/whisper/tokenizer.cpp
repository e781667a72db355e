/*
 * Reads the model's two vocabulary files into tables indexed by token id, then turns ids back into
 * text. load() undoes the printable spelling of each token once, so decode() only has to join
 * stored bytes and read them as UTF-8. Special tokens keep their id for lookup but have no bytes.
 */
#include "tokenizer.h"

#include "jsonfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <optional>

namespace whisper {

namespace {

// The printable bytes stand for themselves; the others (controls, space, a few Latin-1 marks)
// take the characters from U+0100 on, in byte order.
const std::array<char16_t, 256>& byteTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> chars{};
        char16_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable =
                (b >= '!' && b <= '~') || (b >= 0xa1 && b <= 0xac) || (b >= 0xae && b <= 0xff);
            // `next` moves on only for unprintable bytes. Bytes 0 to 32 are all unprintable, so
            // space (32) becomes 256 + 32 = U+0120, the "Ġ" in "Ġhello". No two bytes share a
            // character, so load() can invert the table.
            chars[std::size_t(b)] = printable ? char16_t(b) : next++;
        }
        return chars;
    }();
    return table;
}

} // namespace

char16_t Tokenizer::byteCharacter(unsigned char byte)
{
    return byteTable()[byte];
}

Outcome<Tokenizer> Tokenizer::load(const QString& folder, int vocabularySize)
{
    QHash<char16_t, unsigned char> bytes;
    for (int b = 0; b < 256; ++b)
        bytes.insert(byteTable()[std::size_t(b)], static_cast<unsigned char>(b));

    Tokenizer tokenizer;
    // Both tables are indexed by id. An id that neither file mentions keeps empty bytes and
    // decodes to nothing.
    tokenizer.m_bytes.resize(std::size_t(vocabularySize));
    tokenizer.m_special.assign(std::size_t(vocabularySize), false);
    const auto add = [&](const QString& file, const QJsonObject& entries,
                         bool special) -> std::optional<Failure> {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const double number = it.value().toDouble(-1);
            // The range is tested before the cast to int, which would be undefined for a number
            // too large; the cast then exposes fractions such as 1.5.
            if (!it.value().isDouble() || number < 0 || number >= vocabularySize ||
                double(int(number)) != number)
                return Failure{QStringLiteral("The model file %1 gives the token %2 the id %3, "
                                              "outside the model's %4 tokens.")
                                   .arg(file, it.key().left(40), it.value().toVariant().toString())
                                   .arg(vocabularySize)};
            const int id = int(number);
            tokenizer.m_ids.insert(it.key(), id);
            // The vocabulary holds some of the control tokens too (<|endoftext|>), written in the
            // same brackets as those added to it.
            if (special || (it.key().startsWith(QLatin1String("<|")) &&
                            it.key().endsWith(QLatin1String("|>")))) {
                tokenizer.m_special[std::size_t(id)] = true;
                // Drops text an earlier entry may have stored under the same id.
                tokenizer.m_bytes[std::size_t(id)].clear();
                continue;
            }
            QByteArray text;
            bool plain = true;
            for (QChar c : it.key()) {
                const auto found = bytes.constFind(c.unicode());
                if (found == bytes.constEnd()) {
                    plain = false;
                    break;
                }
                text.append(char(*found));
            }
            // A token with a character outside the byte alphabet cannot be written as bytes; it
            // decodes to nothing.
            if (plain && !tokenizer.m_special[std::size_t(id)])
                tokenizer.m_bytes[std::size_t(id)] = text;
        }
        return std::nullopt;
    };

    const QString vocabularyPath = folder + QStringLiteral("/vocab.json");
    const Outcome<QJsonObject> vocabulary = readObject(vocabularyPath);
    if (!vocabulary)
        return vocabulary.failure();
    // The vocabulary goes first, so that added tokens can then mark ids it has already filled as
    // special.
    if (auto failure = add(vocabularyPath, vocabulary.value(), false))
        return *failure;
    const QString addedPath = folder + QStringLiteral("/added_tokens.json");
    const Outcome<QJsonObject> added = readObject(addedPath);
    if (!added)
        return added.failure();
    if (auto failure = add(addedPath, added.value(), true))
        return *failure;
    return tokenizer;
}

bool Tokenizer::special(int id) const
{
    // An id outside the table, negative ones included, is not special rather than an error.
    return id >= 0 && std::size_t(id) < m_special.size() && m_special[std::size_t(id)];
}

QString Tokenizer::decode(std::span<const int> ids) const
{
    // Bytes are joined before decoding because one character may be split between tokens: "é" is
    // C3 A9, and either half alone is not valid UTF-8.
    QByteArray text;
    for (int id : ids)
        if (id >= 0 && std::size_t(id) < m_bytes.size() && !m_special[std::size_t(id)])
            text.append(m_bytes[std::size_t(id)]);
    return QString::fromUtf8(text);
}

} // namespace whisper
