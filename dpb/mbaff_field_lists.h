// The field reference lists of an MBAFF frame's slice from its frame lists.
#pragma once

struct DecoderThreadContext;

// Lists 2 to 5 of the context (lists 0 and 1 of top-field and of bottom-field
// macroblocks) from its lists 0 and 1 and their long-term states.
void BuildMbaffFieldLists(DecoderThreadContext* ctx);
