#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <span>
#include <vector>

namespace whisper {

// The model's byte-level BPE vocabulary, read from vocab.json and added_tokens.json: each
// token's bytes, written as GPT-2's printable stand-ins for bytes, and the special tokens.
class Tokenizer {
public:
    // A failure for a missing or unreadable file, or an id outside [0, vocabularySize).
    static Outcome<Tokenizer> load(const QString& folder, int vocabularySize);

    // The id of a token written as in the files ("<|endoftext|>", "Ġhello"), or -1.
    int id(const QString& token) const { return m_ids.value(token, -1); }
    bool special(int id) const;

    // The text of the ordinary tokens among `ids`, their bytes joined and read as UTF-8;
    // special tokens and unknown ids are left out.
    QString decode(std::span<const int> ids) const;

    // GPT-2's table from a byte to the character that stands for it in the vocabulary.
    static char16_t byteCharacter(unsigned char byte);

private:
    std::vector<QByteArray> m_bytes;
    std::vector<bool> m_special;
    QHash<QString, int> m_ids;
};

} // namespace whisper
