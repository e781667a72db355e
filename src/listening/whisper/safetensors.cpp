/*
 * Maps a weights file into memory, checks its JSON header against the file's real size, and later
 * copies single tensors out as 32-bit floats. open() does the checking and fills the tensor table;
 * floats() leans on that work and adds a tensor's offset to the data pointer without testing it
 * again. The mapping belongs to the SafeTensors object, so a return from open() after that object
 * exists unmaps the file through the destructor. Problems come back as Failure values holding a
 * full sentence with the file's path.
 */
#include "safetensors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace whisper {

static_assert(std::endian::native == std::endian::little,
              "safetensors data is little-endian and read in place");

namespace {

// Larger headers are refused, as the format's own readers do: no real model needs one.
constexpr std::uint64_t headerLimit = 100'000'000;
// Offsets travel as JSON numbers; beyond 2^53 they are no longer exact.
constexpr double exactLimit = 9007199254740992.0;

Failure failed(const QString& path, const QString& what)
{
    // Both arguments go in with one arg() call, so a path that itself contains "%2" is left as it
    // is.
    return Failure{QStringLiteral("The model file %1 cannot be used: %2.").arg(path, what)};
}

// True only for the three types floats() can convert. On false, `known` separates a recognised
// type that is not read from a name not in the table, which get different messages; `type` is then
// left untouched.
bool typeOf(const QString& name, SafeTensors::Type& type, std::size_t& size, bool& known)
{
    static const QHash<QString, int> others = {
        {QStringLiteral("F64"), 8},     {QStringLiteral("I64"), 8},
        {QStringLiteral("U64"), 8},     {QStringLiteral("I32"), 4},
        {QStringLiteral("U32"), 4},     {QStringLiteral("I16"), 2},
        {QStringLiteral("U16"), 2},     {QStringLiteral("I8"), 1},
        {QStringLiteral("U8"), 1},      {QStringLiteral("BOOL"), 1},
        {QStringLiteral("F8_E4M3"), 1}, {QStringLiteral("F8_E5M2"), 1}};
    known = true;
    if (name == QLatin1String("F32")) {
        type = SafeTensors::Type::f32;
        size = 4;
        return true;
    }
    if (name == QLatin1String("F16") || name == QLatin1String("BF16")) {
        type = name == QLatin1String("F16") ? SafeTensors::Type::f16 : SafeTensors::Type::bf16;
        size = 2;
        return true;
    }
    known = others.contains(name);
    if (known)
        size = std::size_t(others.value(name));
    return false;
}

// A JSON number that is a whole number the file can address, or false.
bool wholeNumber(const QJsonValue& value, std::uint64_t& into)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // Written as !(number >= 0) so that NaN fails too. 12 passes; -1 and 3.5 are refused.
    if (!(number >= 0) || number > exactLimit || std::floor(number) != number)
        return false;
    into = std::uint64_t(number);
    return true;
}

// Used in messages only: {80, 3} gives "[80, 3]", and a scalar's empty shape gives "[]".
QString shapeText(const std::vector<std::int64_t>& shape)
{
    QStringList parts;
    for (std::int64_t n : shape)
        parts << QString::number(n);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits and rebuilds them in the 1, 8 and
// 23 bit layout. Each half has an exact 32-bit counterpart, so no rounding is involved.
float halfToFloat(std::uint16_t bits)
{
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1fu;
    std::uint32_t mantissa = bits & 0x3ffu;
    std::uint32_t out;
    if (exponent == 0x1f) {
        out = sign | 0x7f800000u | (mantissa << 13); // infinity or NaN
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence 112. For 0x3c00 the exponent is 15, which
        // becomes 127, giving 0x3f800000, or 1.0.
        out = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        // Keeps the sign, so negative zero stays negative.
        out = sign;
    } else {
        // Subnormal: shift the mantissa up until its leading one becomes the implicit bit.
        int shift = 0;
        // Ends because the mantissa is not zero here. The smallest half, 0x0001, takes 10 shifts
        // and gets the exponent 113 - 10 = 103, which is 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            ++shift;
        }
        mantissa &= 0x3ffu;
        out = sign | (std::uint32_t(113 - shift) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(out);
}

// A bfloat16 is the upper half of a 32-bit float, so moving it up 16 bits is the whole conversion:
// 0x3f80 becomes 0x3f800000, or 1.0.
float bfloatToFloat(std::uint16_t bits)
{
    return std::bit_cast<float>(std::uint32_t(bits) << 16);
}

// Reads and checks the header alone; no weights are converted here. One bad entry refuses the
// whole file.
Outcome<std::shared_ptr<SafeTensors>> SafeTensors::open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(path, QString::fromLocal8Bit(std::strerror(errno)).toLower());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(path, QStringLiteral("it is not a regular file"));
    }
    const auto size = std::uint64_t(info.st_size);
    // Also turns away an empty file, which mmap would reject, and keeps `size - 8` below from
    // wrapping around.
    if (size < 8) {
        ::close(fd);
        return failed(
            path, QStringLiteral("it is %1 bytes long, too short for a header length").arg(size));
    }
    // The mapping outlives the descriptor, so the descriptor can be closed at once whether or not
    // mmap succeeded.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return failed(path, QStringLiteral("it cannot be mapped (%1)")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    ::madvise(map, size, MADV_SEQUENTIAL);

    // The constructor is private, so std::make_shared cannot be used. Once m_map and m_size are
    // set, the destructor unmaps the file on each failure below.
    std::shared_ptr<SafeTensors> file(new SafeTensors);
    file->m_path = path;
    file->m_map = static_cast<const unsigned char*>(map);
    file->m_size = size;

    std::uint64_t headerLength = 0;
    std::memcpy(&headerLength, file->m_map, 8);
    // Compared with `size - 8` rather than by adding 8 to the claimed length, since that sum could
    // overflow for a huge claim.
    if (headerLength > headerLimit || headerLength > size - 8)
        return failed(path, QStringLiteral("its header claims %1 bytes, but the file holds %2 "
                                           "after the header length")
                                .arg(headerLength)
                                .arg(size - 8));
    QJsonParseError error{};
    // fromRawData wraps the mapped bytes without copying them, which holds because the mapping
    // stays in place throughout the parse.
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(file->m_map + 8),
                                qsizetype(headerLength)),
        &error);
    if (error.error != QJsonParseError::NoError || !header.isObject())
        return failed(path, QStringLiteral("its header is not a JSON object (%1)")
                                .arg(error.error != QJsonParseError::NoError
                                         ? error.errorString()
                                         : QStringLiteral("another JSON value")));
    // For a file of 1000 bytes with a header of 200, the data starts at byte 208 and holds 792
    // bytes. Tensor offsets count from here, not from the start of the file.
    file->m_data = file->m_map + 8 + headerLength;
    const std::uint64_t dataSize = size - 8 - headerLength;

    const QJsonObject entries = header.object();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__"))
            continue;
        const QString name = it.key();
        // An entry that is not an object becomes an empty one, and is then refused below for
        // having no dtype.
        const QJsonObject entry = it.value().toObject();
        const QString dtype = entry.value(QLatin1String("dtype")).toString();
        Tensor tensor;
        std::size_t elementSize = 0;
        bool known = false;
        if (!typeOf(dtype, tensor.type, elementSize, known)) {
            if (dtype.isEmpty())
                return failed(path, QStringLiteral("the tensor %1 has no dtype").arg(name));
            return failed(path, known ? QStringLiteral("the tensor %1 is of type %2; only F32, "
                                                       "F16 and BF16 weights are read")
                                            .arg(name, dtype)
                                      : QStringLiteral("the tensor %1 has the unknown dtype %2")
                                            .arg(name, dtype.left(40)));
        }
        const QJsonValue shapeValue = entry.value(QLatin1String("shape"));
        if (!shapeValue.isArray())
            return failed(path, QStringLiteral("the tensor %1 has no shape").arg(name));
        // Starting at 1 makes an empty shape a scalar of one element. A dimension of 0 makes the
        // count 0, and such a tensor must then span no bytes.
        std::uint64_t count = 1;
        for (const QJsonValue& dimension : shapeValue.toArray()) {
            std::uint64_t n = 0;
            if (!wholeNumber(dimension, n) || __builtin_mul_overflow(count, n, &count))
                return failed(path, QStringLiteral("the tensor %1 has an invalid shape").arg(name));
            tensor.shape.push_back(std::int64_t(n));
        }
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        // The size is tested first, so the two elements are read only when they exist; a missing
        // or non-array value arrives here as an empty array.
        if (offsets.size() != 2 || !wholeNumber(offsets[0], begin) ||
            !wholeNumber(offsets[1], end) || begin > end)
            return failed(path, QStringLiteral("the tensor %1 has invalid data offsets").arg(name));
        if (end > dataSize)
            return failed(path, QStringLiteral("the tensor %1 ends at byte %2 of the data, which "
                                               "holds only %3 bytes (is the file cut short?)")
                                    .arg(name)
                                    .arg(end)
                                    .arg(dataSize));
        std::uint64_t bytes = 0;
        // The span must match the shape exactly: [2, 3] in F16 needs 6 * 2 = 12 bytes, so offsets
        // 0 and 12 pass. floats() depends on this when it derives its value count from the byte
        // count.
        if (__builtin_mul_overflow(count, std::uint64_t(elementSize), &bytes) ||
            bytes != end - begin)
            return failed(path, QStringLiteral("the tensor %1 of shape %2 (%3) needs %4 bytes, "
                                               "but its data offsets span %5")
                                    .arg(name, shapeText(tensor.shape), dtype)
                                    .arg(bytes)
                                    .arg(end - begin));
        tensor.begin = std::size_t(begin);
        tensor.bytes = std::size_t(bytes);
        spans.emplace_back(begin, end);
        file->m_tensors.insert(name, std::move(tensor));
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. Spans may touch, as
    // 0 to 12 and 12 to 20 do, and gaps between them are accepted.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return failed(path, QStringLiteral("two tensors share the bytes from %1 to %2")
                                    .arg(spans[i].first)
                                    .arg(std::min(spans[i].second, spans[i - 1].second)));
    return file;
}

SafeTensors::~SafeTensors()
{
    if (m_map)
        ::munmap(const_cast<unsigned char*>(m_map), m_size);
}

// The shape must agree in order as well as in size, so [3, 80] does not pass for [80, 3]. The
// result is a copy that does not depend on the mapping.
Outcome<std::vector<float>> SafeTensors::floats(const QString& name,
                                                const std::vector<std::int64_t>& shape) const
{
    const auto found = m_tensors.constFind(name);
    if (found == m_tensors.constEnd())
        return failed(m_path, QStringLiteral("the tensor %1 is missing").arg(name));
    const Tensor& tensor = *found;
    if (tensor.shape != shape)
        return failed(m_path, QStringLiteral("the tensor %1 has the shape %2 where the model's "
                                             "configuration needs %3")
                                  .arg(name, shapeText(tensor.shape), shapeText(shape)));
    const unsigned char* bytes = m_data + tensor.begin;
    // open() lets only f32, f16 and bf16 into the table, so anything but f32 takes two bytes.
    const std::size_t size = tensor.type == Type::f32 ? 4 : 2;
    std::vector<float> values(tensor.bytes / size);
    // Copied a few megabytes at a time, each piece's pages of the file leaving this process's
    // memory once it is copied, so loading never holds the weights twice.
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto mapEnd = reinterpret_cast<std::uintptr_t>(m_map) + m_size;
    // 4,194,304 values, which is 16 MiB of the file for F32 and 8 MiB for the half-width types.
    constexpr std::size_t piece = std::size_t(1) << 22; // values
    for (std::size_t from = 0; from < values.size(); from += piece) {
        const std::size_t count = std::min(piece, values.size() - from);
        const unsigned char* source = bytes + from * size;
        if (tensor.type == Type::f32) {
            std::memcpy(values.data() + from, source, count * 4);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t bits;
                // Copied through memcpy because the data follows a header of arbitrary length, so
                // a value may sit at an odd address.
                std::memcpy(&bits, source + 2 * i, 2);
                values[from + i] =
                    tensor.type == Type::f16 ? halfToFloat(bits) : bfloatToFloat(bits);
            }
        }
        // madvise needs a page-aligned start, so the range is widened to whole pages. With
        // 4096-byte pages, 3000 bytes at offset 5000 of the mapping give 4096 to 8192. Edge pages
        // may also hold a neighbouring tensor's bytes; the mapping is never written, so these are
        // simply read from the file again when next touched.
        const auto first = reinterpret_cast<std::uintptr_t>(source) / page * page;
        // Rounding up can pass the end of the file, so the range is capped at the mapping's own
        // end.
        const auto last =
            std::min(mapEnd, (reinterpret_cast<std::uintptr_t>(source) + count * size + page - 1) /
                                 page * page);
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
    return values;
}

} // namespace whisper
