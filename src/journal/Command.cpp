// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Command.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace journal
{

namespace
{

using namespace command;
using Field = Operation::Field;

// Only the exact texts "1" and "0" count; anything else, such as "true", " 1" or an empty text,
// gives no value, and the command that carries it is rejected.
std::optional<bool> flag(const QString& value)
{
    if (value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Matches the wire name against the names of Location and Keyword only, so a SetField read from
// the wire can never name any other field of the operation.
std::optional<Field> headerField(const QString& name)
{
    // Only the fields the operator types in; the start stamps are the operation's own.
    for (Field field : {Field::Location, Field::Keyword}) {
        if (name == Operation::fieldName(field))
            return field;
    }
    return std::nullopt;
}

// A command of `N` texts, taken in the order of its members.
template <class T, std::size_t N> std::optional<T> texts(const QStringList& v)
{
    // The count must match exactly: a list with a value too many or too few is rejected, not
    // padded or cut.
    if (v.size() != qsizetype(N))
        return std::nullopt;
    return [&v]<std::size_t... I>(std::index_sequence<I...>)
    {
        // Aggregate initialisation from v[0] … v[N-1], so T's members must be declared in the same
        // order that values() writes them, e.g. EnterOrder gets {time, priority, text}.
        return T{v[I]...};
    }
    (std::make_index_sequence<N>{});
}

// Each command's kind and the order of its values, in one place. The kinds are stored as
// numbers on the server and in the queues: never renumber them.
template <class T> struct Wire;

template <> struct Wire<SetField> {
    static constexpr int kind = 1;
    static ValueShape shape()
    {
        // The names listed for the first value are the same two that headerField accepts in
        // read().
        return {kind,
                2,
                ValueShape::kSameCount,
                {{Operation::fieldName(Field::Location), Operation::fieldName(Field::Keyword)}}};
    }
    static QStringList values(const SetField& c) { return {Operation::fieldName(c.field), c.text}; }
    static std::optional<SetField> read(const QStringList& v)
    {
        // The size is checked first, so v[0] is never read from a short list.
        const auto field = v.size() == 2 ? headerField(v[0]) : std::nullopt;
        if (!field)
            return std::nullopt;
        return SetField{*field, v[1]};
    }
};

template <> struct Wire<RadioMessage> {
    static constexpr int kind = 2;
    static ValueShape shape()
    {
        // The fifth value is listed as "0" or "1", the two texts that flag() accepts in read().
        return {kind,
                6,
                ValueShape::kSameCount,
                {{}, {}, {}, {}, {QStringLiteral("0"), QStringLiteral("1")}}};
    }
    static QStringList values(const RadioMessage& c)
    {
        return {c.time,
                c.type,
                c.channel,
                c.text,
                c.takeOverAsOrder ? QStringLiteral("1") : QStringLiteral("0"),
                c.orderTime};
    }
    static std::optional<RadioMessage> read(const QStringList& v)
    {
        // The size check comes before v[4] is read; the takeover flag must then be exactly "0" or
        // "1".
        const auto takeOver = v.size() == 6 ? flag(v[4]) : std::nullopt;
        if (!takeOver)
            return std::nullopt;
        // The order time is kept as given, even when the message is not taken over as an order.
        return RadioMessage{v[0], v[1], v[2], v[3], *takeOver, v[5]};
    }
};

template <> struct Wire<EnterOrder> {
    static constexpr int kind = 3;
    static ValueShape shape() { return {kind, 3}; }
    static QStringList values(const EnterOrder& c) { return {c.time, c.priority, c.text}; }
    static std::optional<EnterOrder> read(const QStringList& v) { return texts<EnterOrder, 3>(v); }
};

template <> struct Wire<DeleteOrder> {
    static constexpr int kind = 4;
    static ValueShape shape() { return {kind, 2}; }
    static QStringList values(const DeleteOrder& c) { return {c.order, c.version}; }
    static std::optional<DeleteOrder> read(const QStringList& v)
    {
        return texts<DeleteOrder, 2>(v);
    }
};

template <> struct Wire<SetOrderText> {
    static constexpr int kind = 5;
    static ValueShape shape() { return {kind, 2}; }
    static QStringList values(const SetOrderText& c) { return {c.order, c.text}; }
    static std::optional<SetOrderText> read(const QStringList& v)
    {
        return texts<SetOrderText, 2>(v);
    }
};

template <> struct Wire<SetOrderPriority> {
    static constexpr int kind = 6;
    static ValueShape shape() { return {kind, 2}; }
    static QStringList values(const SetOrderPriority& c) { return {c.order, c.priority}; }
    static std::optional<SetOrderPriority> read(const QStringList& v)
    {
        return texts<SetOrderPriority, 2>(v);
    }
};

template <> struct Wire<AddVehicle> {
    static constexpr int kind = 7;
    static ValueShape shape() { return {kind, 1}; }
    static QStringList values(const AddVehicle& c) { return {c.callSign}; }
    static std::optional<AddVehicle> read(const QStringList& v) { return texts<AddVehicle, 1>(v); }
};

template <> struct Wire<StationList> {
    static constexpr int kind = 8;
    static ValueShape shape() { return {kind, ValueShape::kAnyCount}; }
    static QStringList values(const StationList& c) { return c.callSigns; }
    // Any number of call signs, zero included, so reading a station list never fails.
    static std::optional<StationList> read(const QStringList& v) { return StationList{v}; }
};

template <> struct Wire<RemoveVehicle> {
    static constexpr int kind = 9;
    static ValueShape shape() { return {kind, 1}; }
    static QStringList values(const RemoveVehicle& c) { return {c.callSign}; }
    static std::optional<RemoveVehicle> read(const QStringList& v)
    {
        return texts<RemoveVehicle, 1>(v);
    }
};

template <> struct Wire<Deploy> {
    static constexpr int kind = 10;
    static ValueShape shape() { return {kind, 2}; }
    static QStringList values(const Deploy& c) { return {c.callSign, c.time}; }
    static std::optional<Deploy> read(const QStringList& v) { return texts<Deploy, 2>(v); }
};

template <> struct Wire<Return> {
    static constexpr int kind = 11;
    static ValueShape shape() { return {kind, 2}; }
    static QStringList values(const Return& c) { return {c.callSign, c.time}; }
    static std::optional<Return> read(const QStringList& v) { return texts<Return, 2>(v); }
};

// Command set 2 named the row by number alone, in three values; a correction of a row no
// command is known for still has those three, so that a queue of an older seat is sent as it
// was written.
template <> struct Wire<Correct> {
    static constexpr int kind = 12;
    static ValueShape shape() { return {kind, 3, 4, {}, {3}}; }
    static QStringList values(const Correct& c)
    {
        // A correction without a row id is written in the three-value form; read() turns three
        // values back into a Correct whose row is left unset.
        if (c.row.isEmpty())
            return {c.time, c.number, c.text};
        return {c.time, c.number, c.text, c.row};
    }
    static std::optional<Correct> read(const QStringList& v)
    {
        if (v.size() == 3)
            return Correct{v[0], v[1], v[2]};
        // Four values with an empty fourth are rejected: values() never writes that form, because
        // an empty row goes out as three.
        if (v.size() == 4 && !v[3].isEmpty())
            return Correct{v[0], v[1], v[2], v[3]};
        return std::nullopt;
    }
};

template <> struct Wire<SetReportInterval> {
    static constexpr int kind = 13;
    static ValueShape shape() { return {kind, 1}; }
    static QStringList values(const SetReportInterval& c) { return {c.minutes}; }
    static std::optional<SetReportInterval> read(const QStringList& v)
    {
        return texts<SetReportInterval, 1>(v);
    }
};

template <> struct Wire<HandOver> {
    static constexpr int kind = 14;
    static ValueShape shape() { return {kind, 2, ValueShape::kSameCount, {}, {1}}; }
    static QStringList values(const HandOver& c) { return {c.time, c.initials}; }
    static std::optional<HandOver> read(const QStringList& v)
    {
        // A handover without initials is rejected.
        if (v.size() != 2 || v[1].isEmpty())
            return std::nullopt;
        return HandOver{v[0], v[1]};
    }
};

template <std::size_t... I>
Decoded decodeAs(const EncodedCommand& encoded, std::index_sequence<I...>)
{
    // Expands tryKind once for each alternative of Command, in variant order; the first
    // alternative whose wire kind matches decides, and the later ones return at once.
    Decoded decoded;
    bool known = false;
    const auto tryKind = [&]<std::size_t N>() {
        using T = std::variant_alternative_t<N, Command>;
        if (known || encoded.kind != Wire<T>::kind)
            return;
        known = true;
        // A known kind with unreadable values is a problem of its own, distinct from an unknown
        // kind, so the caller can tell the two apart by their message.
        if (auto command = Wire<T>::read(encoded.values))
            decoded.command = std::move(*command);
        else
            decoded.problem = QStringLiteral("ein Eintrag der Art %1 mit Werten, die nicht passen")
                                  .arg(encoded.kind);
    };
    (tryKind.template operator()<I>(), ...);
    // No alternative matched the kind, e.g. a number beyond every Wire<T>::kind.
    if (!known)
        decoded.problem = QStringLiteral("ein Eintrag der unbekannten Art %1").arg(encoded.kind);
    return decoded;
}

} // namespace

EncodedCommand encode(const Command& command)
{
    // The visit picks the Wire specialisation of the alternative actually held, so the kind and
    // the values always come from the same place.
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            return EncodedCommand{Wire<T>::kind, Wire<T>::values(c)};
        },
        command);
}

Decoded decode(const EncodedCommand& encoded)
{
    return decodeAs(encoded, std::make_index_sequence<std::variant_size_v<Command>>{});
}

std::vector<ValueShape> valueShapes()
{
    return []<std::size_t... I>(std::index_sequence<I...>)
    {
        // One shape for each alternative, in the variant's order, the same order that decode tries
        // them in.
        return std::vector<ValueShape>{Wire<std::variant_alternative_t<I, Command>>::shape()...};
    }
    (std::make_index_sequence<std::variant_size_v<Command>>{});
}

QString encodeValues(const QStringList& values)
{
    // A compact JSON array of strings, e.g. the values a and b become ["a","b"]; this is the form
    // readCompact reads directly.
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

namespace
{

// The compact form encodeValues writes for texts without quotes, backslashes or control
// characters, read without building a JSON document: a long log is read many times faster.
// Anything else is left to the full parser, which alone says what is valid.
bool readCompact(QByteArrayView utf8, QStringList& values)
{
    // Any backslash means an escape sequence, which the fast path does not handle, so the text
    // goes to the full parser instead.
    if (utf8.size() < 2 || utf8.front() != '[' || utf8.back() != ']' || utf8.contains('\\'))
        return false;
    QStringList read;
    // Stateless: each text decodes on its own, while a bad UTF-8 sequence still sets hasError,
    // which is checked once at the end.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const qsizetype end = utf8.size() - 1;
    // Trace for ["a","b"] (9 bytes, end 8): the first quote is at 1 and closes at 3, the comma at
    // 4 moves on to 5, the next text closes at 7, and at reaches 8, so the loop ends. For [] the
    // loop never runs and the result is an empty list.
    qsizetype at = 1;
    while (at < end) {
        if (utf8[at] != '"')
            return false;
        const qsizetype close = utf8.indexOf('"', at + 1);
        // The closing quote must come before the final bracket; a quote that is the bracket's
        // neighbour with nothing after it is not accepted here.
        if (close < 0 || close >= end)
            return false;
        const QByteArrayView text = utf8.sliced(at + 1, close - at - 1);
        // Raw control characters are not valid inside a JSON string, so such text is left for the
        // full parser to judge.
        if (std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20; }))
            return false;
        read.append(decoder(text));
        at = close + 1;
        // After a text there must be the end, or a comma followed by more; a trailing comma as in
        // ["a",] fails when ++at reaches end, and spaces between items also fall through to the
        // full parser.
        if (at < end && (utf8[at] != ',' || ++at == end))
            return false;
    }
    if (decoder.hasError())
        return false;
    // The caller's list is replaced only once the whole array has been read.
    values = std::move(read);
    return true;
}

} // namespace

bool decodeValues(const QString& encoded, QStringList& values)
{
    // The text is converted to UTF-8 and read the same way as bytes, fast path included.
    return decodeValues(QByteArrayView(encoded.toUtf8()), values);
}

bool decodeValues(QByteArrayView utf8, QStringList& values)
{
    if (readCompact(utf8, values))
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8.toByteArray(), &error);
    // Valid JSON that is not an array, such as an object, is rejected.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    values.clear();
    for (const QJsonValue& value : document.array()) {
        // Any element that is not a string, e.g. a number or null, makes the whole list invalid.
        if (!value.isString())
            return false;
        values.append(value.toString());
    }
    return true;
}

} // namespace journal
