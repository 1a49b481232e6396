# The layers of the library, bottom-up, and what each may include: the one place the
# dependencies are written down. Every layer with sources becomes the static library
# qbh264_<layer>, linked to the libraries of the layers it may include; the unit test
# "layering" (tests/layering.cmake) reads every #include of the folders below and fails on
# one this table does not allow. Folders of one layer may include each other.
#
# An entry of "may include" is a layer or one header: a header entry is a seam, the one
# file of that layer the includer sees (the front end reaches the decoders only through
# their entry points, whose definitions the linker of the front end supplies: the
# product library the decoders, the front end's tests recording fakes; a host such as
# tools/ installs its trace component through the two registry headers that the public
# header names).
#
# The software decoder's folders are one layer while the decoder object's methods are
# still defined across decoder/, syntax/ and recon/ and the workers' context is the
# decoder's: until those are free functions over their own parts, dpb/, syntax/, recon/
# and deblock/ include decoder/ and each other.
#
# The test accelerators (accel_kit/: DXVA2, DXVA1 and host-callback accelerators that
# record, check and emulate) decode with the software decoder's parts; the host program's
# --accel modes and the tests use them. No product layer may include them, and the
# product library never links them.
#
#   layer        folders                           may include
set(QB_LAYER_TABLE
  "api          include                           -"
  "platform     platform                          api"
  "common       common                            platform api"
  "h264         h264                              common platform api"
  "entropy      entropy                           h264 common platform api"
  "macroblock   mb                                entropy h264 common platform api"
  "software     decoder,dpb,syntax,recon,deblock  macroblock entropy h264 common platform api"
  "accelerated  dxva,dxva_mb                      macroblock entropy h264 common platform api"
  "frontend     frontend                          decoder/h264dec_api.h dxva/hwdec_api.h h264 common platform api"
  "accelkit     accel_kit                         software macroblock entropy h264 common platform api"
  "tools        tools                             accelkit platform/display_adapters.h platform/trace_component.h platform/com_registry.h common/start_code_scan.h api"
)

# Splits the table into QB_LAYERS (names bottom-up), QB_LAYER_<name>_FOLDERS and
# QB_LAYER_<name>_USES.
set(QB_LAYERS)
foreach(row IN LISTS QB_LAYER_TABLE)
  string(REGEX REPLACE " +" ";" fields "${row}")
  list(POP_FRONT fields name folders)
  string(REPLACE "," ";" folders "${folders}")
  list(REMOVE_ITEM fields "-")
  list(APPEND QB_LAYERS ${name})
  set(QB_LAYER_${name}_FOLDERS ${folders})
  set(QB_LAYER_${name}_USES ${fields})
endforeach()
