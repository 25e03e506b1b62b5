/*
 * Wraps a rapidjson writer that appends compact text to an in-memory string buffer. Both live
 * behind a unique pointer, so the header does not include rapidjson. Each call forwards straight
 * to the writer; only Decimal, QString and date components need conversion first.
 */
#include "JsonWriter.h"

#include "JsonDateComponents.h"
#include "JsonError.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace quorvel {

struct JsonWriter::State {
    rapidjson::StringBuffer buffer;
    // Declared after buffer, and so initialized after it, because the writer is constructed from
    // the buffer.
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

JsonWriter::JsonWriter() : m_state(std::make_unique<State>()) {}

JsonWriter::~JsonWriter() = default;

void JsonWriter::startObject()
{
    m_state->writer.StartObject();
}

void JsonWriter::endObject()
{
    m_state->writer.EndObject();
}

void JsonWriter::startArray()
{
    m_state->writer.StartArray();
}

void JsonWriter::endArray()
{
    m_state->writer.EndArray();
}

void JsonWriter::key(std::string_view name)
{
    m_state->writer.Key(name.data(), rapidjson::SizeType(name.size()));
}

void JsonWriter::value(bool flag)
{
    m_state->writer.Bool(flag);
}

void JsonWriter::value(int64_t number)
{
    m_state->writer.Int64(number);
}

void JsonWriter::value(const Decimal& number)
{
    if (number.isNaN())
        throw JsonError(QStringLiteral("NaN cannot be written as a JSON number."));
    const std::string text = number.toStdString();
    // Written as a raw number value, so the decimal's digits go out unchanged rather than through
    // a binary double.
    m_state->writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

void JsonWriter::value(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    m_state->writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

void JsonWriter::value(const DateComponents& components)
{
    JsonDateComponents::write(*this, components);
}

QByteArray JsonWriter::data() const
{
    // The size is passed explicitly. The text is partial while containers are still open.
    return QByteArray(m_state->buffer.GetString(), qsizetype(m_state->buffer.GetSize()));
}

bool JsonWriter::isComplete() const
{
    return m_state->writer.IsComplete();
}

} // namespace quorvel
