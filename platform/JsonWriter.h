#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "DateComponents.h"
#include "Decimal.h"

namespace quorvel {

// Writes compact JSON (no white space) in the order of the calls. Decimals are written as JSON
// numbers from their plain text, so every digit survives. Misuse (a value where a key belongs, an
// unbalanced end) is a programming error.
class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void startObject();
    void endObject();
    void startArray();
    void endArray();
    void key(std::string_view name);

    void value(bool flag);
    void value(int number) { value(static_cast<int64_t>(number)); }
    void value(int64_t number);
    void value(const Decimal& number); // throws JsonError for NaN, which JSON cannot hold
    void value(const QString& text);
    void value(const char* utf8) { value(QString::fromUtf8(utf8)); }
    void value(const DateComponents& components);

    template <typename T> void member(std::string_view name, const T& v)
    {
        key(name);
        value(v);
    }
    // Writes nothing for an absent value: absent members are left out, never written as null.
    template <typename T> void optionalMember(std::string_view name, const std::optional<T>& v)
    {
        if (v)
            member(name, *v);
    }

    // The UTF-8 text written so far; complete once the outermost value is closed.
    QByteArray data() const;
    bool isComplete() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel
