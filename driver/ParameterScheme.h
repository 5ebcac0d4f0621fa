#pragma once

// The parameter scheme: the fixed XML text that tells the host which parameters the plug-in
// takes (three groups, fourteen parameters, the rules that enable some of them), so that it
// can offer them to its user. The host reads it only; the plug-in never parses it.
//
// 7-bit ASCII, LF line ends, NUL-terminated; the same text for every instance.
extern const char kParameterScheme[];
