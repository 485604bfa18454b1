/*
 * Makes GStreamer elements, turning a missing factory into an exception; the returned reference is
 * still floating.
 */
#include "app/calls/gst/gst_handles.h"

#include "app/calls/gst/gst_error.h"

namespace velkani::gst {

GstElement* makeElement(const char* factory, const char* name)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        throw GstMissing(factory);
    return element;
}

} // namespace velkani::gst
