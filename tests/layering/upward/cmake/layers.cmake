# Two layers: "low" may not include "high".
set(QB_LAYERS low high)
set(QB_LAYER_low_FOLDERS low)
set(QB_LAYER_low_USES)
set(QB_LAYER_high_FOLDERS high)
set(QB_LAYER_high_USES low)
