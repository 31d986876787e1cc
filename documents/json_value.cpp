#include "documents/json_value.h"

#include "documents/json_number.h"

#include <cmath>
#include <utility>

namespace lumo::json {

Value Value::makeBool(bool value) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = value;
    return v;
}

Value Value::makeNumber(double value) {
    Value v;
    v.kind = Kind::Number;
    v.number = value;
    return v;
}

Value Value::makeFloat(float value) {
    Value v;
    v.kind = Kind::Number;
    v.number = static_cast<double>(value);
    if (std::isfinite(value)) v.numberText = shortestFloatText(value);
    return v;
}

Value Value::makeFloatArray(const std::vector<float>& values) {
    Value v = makeArray();
    v.items.reserve(values.size());
    for (float f : values) v.items.push_back(makeFloat(f));
    return v;
}

Value Value::makeString(std::string value) {
    Value v;
    v.kind = Kind::String;
    v.string = std::move(value);
    return v;
}

Value Value::makeArray() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

Value Value::makeObject() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const Member& m : members) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

double Value::numberOr(std::string_view key, double fallback) const {
    const Value* v = find(key);
    return v && v->kind == Kind::Number ? v->number : fallback;
}

bool Value::boolOr(std::string_view key, bool fallback) const {
    const Value* v = find(key);
    return v && v->kind == Kind::Bool ? v->boolean : fallback;
}

std::string Value::stringOr(std::string_view key, std::string_view fallback) const {
    const Value* v = find(key);
    return v && v->kind == Kind::String ? v->string : std::string(fallback);
}

Value& Value::set(std::string_view key, Value value) {
    kind = Kind::Object;
    return assignMember(members, key, std::move(value));
}

Value& Value::assignMember(std::vector<Member>& members, std::string_view key, Value value) {
    for (Member& m : members) {
        if (m.key == key) {
            m.value = std::move(value);
            return m.value;
        }
    }
    members.push_back(Member{std::string(key), std::move(value)});
    return members.back().value;
}

bool Value::erase(std::string_view key) { return eraseMember(members, key); }

bool eraseMember(std::vector<Member>& members, std::string_view key) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->key == key) {
            members.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace lumo::json
