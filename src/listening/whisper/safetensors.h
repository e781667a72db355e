#pragma once

#include "base/outcome.h"

#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace whisper {

// A safetensors file mapped into memory: an 8-byte little-endian header length, a JSON header
// naming each tensor's dtype, shape and byte span, then the raw little-endian data. Every field
// of the header is checked against the file when it is opened, so a tensor handed out always
// lies inside the mapping and never overlaps another.
class SafeTensors {
public:
    enum class Type { f32, f16, bf16 };

    struct Tensor {
        Type type = Type::f32;
        std::vector<std::int64_t> shape;
        std::size_t begin = 0; // byte offset from the start of the data section
        std::size_t bytes = 0;
    };

    static Outcome<std::shared_ptr<SafeTensors>> open(const QString& path);
    ~SafeTensors();
    SafeTensors(const SafeTensors&) = delete;
    SafeTensors& operator=(const SafeTensors&) = delete;

    bool contains(const QString& name) const { return m_tensors.contains(name); }
    const QHash<QString, Tensor>& tensors() const { return m_tensors; }

    // The tensor converted to 32-bit floats, or a failure naming it when it is missing or its
    // shape is not the one expected.
    Outcome<std::vector<float>> floats(const QString& name,
                                       const std::vector<std::int64_t>& shape) const;

private:
    SafeTensors() = default;

    QString m_path;
    const unsigned char* m_map = nullptr;
    std::size_t m_size = 0;
    const unsigned char* m_data = nullptr; // start of the data section inside the mapping
    QHash<QString, Tensor> m_tensors;
};

// Half-precision and bfloat16 values as 32-bit floats, exactly.
float halfToFloat(std::uint16_t bits);
float bfloatToFloat(std::uint16_t bits);

} // namespace whisper
