/*
 * Explains a run without pictures in one message, testing one cause after another and returning at
 * the first that fits. Evidence from the input's own bytes comes before what the stream's
 * parameter set says, and that before the library's complaint. The last return is reached when
 * none of these gives a cause.
 */
#include "tools/no_picture_reason.h"

#include <cstring>

namespace {

// A guess at the container from its signature, "" when none fits.
std::string ContainerName(const std::vector<uint8_t>& h) {
    // The size test comes first, so a head shorter than offset + n is a mismatch and is not read
    // past its end.
    auto at = [&](size_t offset, const char* magic, size_t n) {
        return h.size() >= offset + n && memcmp(h.data() + offset, magic, n) == 0;
    };
    // An MP4 box starts with a four-byte size, so its type sits at offset 4.
    if (at(4, "ftyp", 4) || at(4, "moov", 4) || at(4, "mdat", 4)) return "an MP4/MOV file";
    if (at(0, "\x1A\x45\xDF\xA3", 4)) return "a Matroska (MKV/WebM) file";
    if (at(0, "\xFF\xD8\xFF", 3)) return "a JPEG image";
    if (at(0, "\x89PNG", 4)) return "a PNG image";
    if (at(0, "RIFF", 4)) return "a RIFF (AVI/WAV) file";
    // One byte is weak evidence, so it is tried after the longer signatures.
    if (!h.empty() && h[0] == 0x47) return "an MPEG transport stream";
    return "";
}

}  // namespace

std::string NoPictureReason(const std::string& input, const std::vector<uint8_t>& head, uint64_t start_codes,
                            const SequenceFacts& sequence, const std::string& library_problem) {
    const std::string name = input == "-" ? std::string("standard input") : input;
    const std::string hint =
        ".\nAn MP4 or MKV file holds H.264 without start codes; extract the stream with\n"
        "  ffmpeg -i in.mp4 -c copy -bsf:v h264_mp4toannexb out.264";
    if (head.empty()) return name + " is empty: no picture decoded";
    // A container's own bytes may hold 00 00 01 by chance: its signature goes first.
    const std::string container = ContainerName(head);
    if (!container.empty()) return name + " looks like " + container + ", not an H.264 Annex B byte stream" + hint;
    if (start_codes == 0)
        return "no start code found in " + name + ": not an H.264 Annex B byte stream" + hint;
    const std::string format = UnsupportedFormat(sequence);
    // Without a parameter set profile_idc is still 0, and UnsupportedFormat would blame
    // "profile_idc 0"; that case is left to the message about the missing set below.
    if (sequence.profile_idc && !format.empty()) return "no picture decoded: " + format;
    if (!library_problem.empty()) return "no picture decoded: the library says: " + library_problem;
    if (!sequence.profile_idc)
        return "no picture decoded: no sequence parameter set in " + name +
               " (is it an H.264 Annex B byte stream?)" + hint;
    return "no picture decoded from " + name + ", and the library gave no reason (-v -v shows all of its log)";
}
