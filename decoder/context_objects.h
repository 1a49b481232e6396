// The objects a decoding context owns beside its buffers: made by H264Decoder::Init,
// deleted by Uninit. A member whose allocation fails stays null.
#pragma once

struct DecoderThreadContext;
class H264Decoder;

void MakeContextObjects(H264Decoder* decoder, DecoderThreadContext* ctx);
// Deletes every owned object that is not null (the syntax reader included) and clears
// the pointers.
void DeleteContextObjects(DecoderThreadContext* ctx);

// Deletes the context's syntax reader (the next slice makes one for its sets).
void DeleteSyntaxReader(DecoderThreadContext* ctx);

// Geometry words of a context from an SPS, and whether two SPS describe one picture size.
struct SpsRecord;
void SetContextGeometry(DecoderThreadContext* ctx, const SpsRecord* sps);
bool SameGeometry(const SpsRecord* a, const SpsRecord* b);

// Picture-size buffers of a context (context_buffers.cpp).
int AllocContextBuffers(DecoderThreadContext* ctx);  // 0, or -1 when memory is exhausted
void FreeContextBuffers(DecoderThreadContext* ctx);
