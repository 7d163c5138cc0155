// Includes one header of the layer above the libraries this probe links.
#include ZARN_PROBE_HEADER
