#!/usr/bin/env python3
"""Rewrites an Annex B stream so that every IDR picture is marked as a long-term reference
(long_term_reference_flag 1 in each IDR slice header), and every B slice that codes list-0
reference indices uses every reference picture there is (num_ref_idx_l0_active_minus1
raised): the later P and B pictures then have the long-term picture at the end of their
lists, and temporal direct blocks whose co-located block predicts from it predict from it
too. No encoder at hand writes long-term references.

  mark_idr_long_term.py IN.264 OUT.264

Only what such streams need is parsed: CABAC frame pictures of 4:2:0 streams whose sequence
parameter sets carry no scaling matrices, picture order count type 0, IDR pictures of I
slices, no explicit weights in B slices, no slice groups. The sequence must have
num_ref_frames of 2 or more (the long-term picture keeps one place for good).
"""
import sys


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, v):
        n = (v + 1).bit_length()
        self.u(n - 1, 0)
        self.u(n, v + 1)

    def copy(self, reader, start, end):
        reader.pos = start
        while reader.pos < end:
            self.bits.append(reader.u(1))

    def align_with_ones(self):
        while len(self.bits) % 8:
            self.bits.append(1)

    def data(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            byte = 0
            for b in self.bits[i:i + 8]:
                byte = (byte << 1) | b
            out.append(byte)
        return out


def unescape(ebsp):
    out = bytearray()
    zeros = 0
    for b in ebsp:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return out


def escape(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return out


def split_units(stream):
    """(start of payload, end) of every NAL unit after a 3-byte start code."""
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        while e > s and stream[e - 1] == 0 and k + 1 < len(starts):
            e -= 1  # the zero byte of a 4-byte start code
        units.append((s, e))
    return units


def parse_sps(rbsp):
    b = Bits(rbsp)
    b.u(8)  # header
    profile = b.u(8)
    b.u(16)
    sps_id = b.ue()
    if profile in (100, 110, 122, 244, 44, 83, 86, 118, 128):
        if b.ue() != 1:
            raise SystemExit("only 4:2:0 streams")
        b.ue()
        b.ue()
        b.u(1)
        if b.u(1):
            raise SystemExit("scaling matrices are not handled")
    sps = {"log2_max_frame_num": b.ue() + 4, "poc_type": b.ue()}
    if sps["poc_type"] == 0:
        sps["log2_max_poc_lsb"] = b.ue() + 4
    elif sps["poc_type"] == 1:
        b.u(1)
        b.se()
        b.se()
        for _ in range(b.ue()):
            b.se()
    sps["num_ref_frames"] = b.ue()
    b.u(1)
    b.ue()
    b.ue()
    sps["frame_mbs_only"] = b.u(1)
    return sps_id, sps


def parse_pps(rbsp):
    b = Bits(rbsp)
    b.u(8)
    pps_id = b.ue()
    sps_id = b.ue()
    cabac = b.u(1)
    pic_order_present = b.u(1)
    if b.ue() != 0:
        raise SystemExit("slice groups are not handled")
    b.ue()
    b.ue()
    weighted_pred = b.u(1)
    weighted_bipred = b.u(2)
    b.se()
    b.se()
    b.se()
    deblocking_control = b.u(1)
    b.u(1)
    redundant = b.u(1)
    return pps_id, {"sps": sps_id, "cabac": cabac, "pic_order_present": pic_order_present,
                    "redundant": redundant, "weighted_pred": weighted_pred,
                    "weighted_bipred": weighted_bipred, "deblocking_control": deblocking_control}


def long_term_flag_position(rbsp, sps_table, pps_table):
    b = Bits(rbsp)
    b.u(8)
    b.ue()  # first_mb_in_slice
    if b.ue() % 5 != 2:
        raise SystemExit("IDR slices other than I slices are not handled")
    pps = pps_table[b.ue()]
    sps = sps_table[pps["sps"]]
    b.u(sps["log2_max_frame_num"])
    if not sps["frame_mbs_only"] and b.u(1):
        raise SystemExit("field pictures are not handled")
    b.ue()  # idr_pic_id
    if sps["poc_type"] == 0:
        b.u(sps["log2_max_poc_lsb"])
        if pps["pic_order_present"]:
            b.se()
    elif sps["poc_type"] == 1:
        raise SystemExit("picture order count type 1 is not handled")
    if pps["redundant"]:
        b.ue()
    if sps["num_ref_frames"] < 2:
        raise SystemExit("num_ref_frames must be 2 or more")
    b.u(1)  # no_output_of_prior_pics_flag
    return b.pos


def skip_list_modification(b):
    if b.u(1):
        while True:
            idc = b.ue()
            if idc == 3:
                break
            b.ue()


def widen_b_list0(rbsp, sps_table, pps_table, references):
    """The B slice with list 0 as long as the references there are, or None when it codes
    no list-0 index (one more entry would change its syntax) or is that long already."""
    b = Bits(rbsp)
    nal_ref_idc = (b.u(8) >> 5) & 3
    b.ue()
    if b.ue() % 5 != 1:
        return None
    pps = pps_table[b.ue()]
    sps = sps_table[pps["sps"]]
    if not pps["cabac"] or sps["poc_type"] != 0 or pps["weighted_bipred"] == 1:
        raise SystemExit("only CABAC B slices without explicit weights, POC type 0")
    b.u(sps["log2_max_frame_num"])
    if not sps["frame_mbs_only"] and b.u(1):
        raise SystemExit("field pictures are not handled")
    b.u(sps["log2_max_poc_lsb"])
    if pps["pic_order_present"]:
        b.se()
    if pps["redundant"]:
        b.ue()
    b.u(1)  # direct_spatial_mv_pred_flag
    override_at = b.pos
    l0, l1 = 3, 1  # num_ref_idx defaults of the PPS are not kept: every B slice overrides
    if b.u(1):
        l0 = b.ue() + 1
        l1 = b.ue() + 1
    else:
        raise SystemExit("B slices without num_ref_idx_active_override_flag are not handled")
    rest_at = b.pos
    if l0 < 2 or l0 >= references:
        return None
    skip_list_modification(b)
    skip_list_modification(b)
    if nal_ref_idc:
        raise SystemExit("reference B pictures are not handled")
    b.ue()  # cabac_init_idc
    b.se()  # slice_qp_delta
    if pps["deblocking_control"] and b.ue() != 1:
        b.se()
        b.se()
    header_end = b.pos
    data_at = (header_end + 7) // 8
    w = Writer()
    w.copy(b, 0, override_at)
    w.u(1, 1)
    w.ue(references - 1)
    w.ue(l1 - 1)
    w.copy(b, rest_at, header_end)
    w.align_with_ones()
    return w.data() + rbsp[data_at:]


def main():
    data = open(sys.argv[1], "rb").read()
    sps_table, pps_table = {}, {}
    out = bytearray()
    last = 0
    marked = widened = 0
    references = 0  # reference frames after the current picture's marking, long-term one included
    last_frame_num = None
    for s, e in split_units(data):
        kind = data[s] & 31
        rbsp = unescape(data[s:e])
        rewritten = None
        if kind == 7:
            k, v = parse_sps(rbsp)
            sps_table[k] = v
        elif kind == 8:
            k, v = parse_pps(rbsp)
            pps_table[k] = v
        elif kind == 5:
            pos = long_term_flag_position(rbsp, sps_table, pps_table)
            rbsp[pos >> 3] |= 0x80 >> (pos & 7)
            rewritten = rbsp
            marked += 1
            references = 1
            last_frame_num = None
        elif kind == 1:
            b = Bits(rbsp)
            nal_ref_idc = (b.u(8) >> 5) & 3
            b.ue()
            b.ue()
            sps = sps_table[pps_table[b.ue()]["sps"]]
            frame_num = b.u(sps["log2_max_frame_num"])
            if nal_ref_idc and frame_num != last_frame_num:
                # The sliding window keeps the long-term picture and num_ref_frames - 1 others.
                references = min(references + 1, sps["num_ref_frames"])
                last_frame_num = frame_num
            else:
                rewritten = widen_b_list0(rbsp, sps_table, pps_table, references)
                widened += rewritten is not None
        if rewritten is not None:
            out += data[last:s]
            out += escape(rewritten)
            last = e
    out += data[last:]
    open(sys.argv[2], "wb").write(out)
    print(f"{marked} IDR slices marked long-term, {widened} B slices with longer list 0",
          file=sys.stderr)


if __name__ == "__main__":
    main()
