// libjpeg reports a fatal error through error_exit, which must not return: a JpegEscape jumps
// back to the setjmp of the call that set it up, keeps the library's text and keeps its messages
// off the standard error. Nothing with a destructor may live between setjmp and the jump.
#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

struct JpegEscape {
    jpeg_error_mgr manager; // first: the library hands this back as the whole record
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// Fills `escape` and returns what the library object's `err` takes.
inline jpeg_error_mgr* quietEscape(JpegEscape& escape) {
    jpeg_error_mgr* manager = jpeg_std_error(&escape.manager);
    manager->error_exit = [](j_common_ptr info) {
        auto* self = reinterpret_cast<JpegEscape*>(info->err);
        info->err->format_message(info, self->message);
        std::longjmp(self->jump, 1);
    };
    manager->output_message = [](j_common_ptr) {};
    return manager;
}
