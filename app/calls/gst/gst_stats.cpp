/*
 * Flattens a structure of structures into a list of reports. statsReportsOf walks the outer
 * fields, takes the field name as the report id, reads the type through typeName and converts the
 * inner fields with valueOf, whose null result marks a value to leave out.
 */
#include "app/calls/gst/gst_stats.h"

#include <gst/webrtc/webrtc.h>

#include <cctype>

namespace velkani::gst {

// A hyphen is dropped and the next other character upper-cased: "round-trip-time" gives
// "roundTripTime". `gstName` must not be null.
std::string webrtcStatName(const char* gstName)
{
    std::string name;
    bool upper = false;
    for (const char* at = gstName; *at; ++at) {
        if (*at == '-') {
            upper = true;
            continue;
        }
        // std::toupper is undefined for negative values other than EOF, which a plain char may
        // hold, hence the unsigned cast.
        name.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at);
        upper = false;
    }
    return name;
}

namespace {

// Matches exact types only, so enums and nested structures reach the null default and the caller
// drops them.
Json valueOf(const GValue* value)
{
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_BOOLEAN:
        return bool(g_value_get_boolean(value));
    case G_TYPE_INT:
        return g_value_get_int(value);
    case G_TYPE_UINT:
        return g_value_get_uint(value);
    case G_TYPE_INT64:
        return g_value_get_int64(value);
    case G_TYPE_UINT64:
        return g_value_get_uint64(value);
    case G_TYPE_DOUBLE:
        return g_value_get_double(value);
    case G_TYPE_FLOAT:
        return double(g_value_get_float(value));
    case G_TYPE_STRING: {
        const gchar* text = g_value_get_string(value);
        // A null string is kept as an empty one rather than dropped.
        return std::string(text ? text : "");
    }
    default:
        return nullptr;
    }
}

QString typeName(const GstStructure* report)
{
    GstWebRTCStatsType type;
    if (!gst_structure_get_enum(report, "type", GST_TYPE_WEBRTC_STATS_TYPE, reinterpret_cast<gint*>(&type)))
        return {};
    // The class must stay referenced during the lookup; the nick is copied into the QString before
    // the release.
    GEnumClass* types = static_cast<GEnumClass*>(g_type_class_ref(GST_TYPE_WEBRTC_STATS_TYPE));
    const GEnumValue* value = g_enum_get_value(types, type);
    const QString name = QString::fromUtf8(value ? value->value_nick : "");
    g_type_class_unref(types);
    return name;
}

} // namespace

std::vector<StatsReport> statsReportsOf(const GstStructure* stats)
{
    std::vector<StatsReport> reports;
    const int count = gst_structure_n_fields(stats);
    for (int i = 0; i < count; ++i) {
        const gchar* id = gst_structure_nth_field_name(stats, i);
        const GValue* field = gst_structure_get_value(stats, id);
        if (!GST_VALUE_HOLDS_STRUCTURE(field))
            continue;
        const GstStructure* report = gst_value_get_structure(field);
        StatsReport entry { QString::fromUtf8(id), typeName(report), Json::object() };
        const int fields = gst_structure_n_fields(report);
        for (int f = 0; f < fields; ++f) {
            const gchar* name = gst_structure_nth_field_name(report, f);
            Json value = valueOf(gst_structure_get_value(report, name));
            if (!value.is_null() && std::string_view(name) != "type")
                entry.values[webrtcStatName(name)] = std::move(value);
        }
        reports.push_back(std::move(entry));
    }
    return reports;
}

} // namespace velkani::gst
