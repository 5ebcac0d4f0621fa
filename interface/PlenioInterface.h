/*
 * Plenio plug-in interface: the records exchanged with the host and the exported functions.
 *
 * Plain C, so that a host written in C can include it. Every record is a flat structure of
 * fixed-width integers and pointers with natural alignment; the layouts are checked at the
 * end of the records for 32-bit and 64-bit targets.
 *
 * Ownership. A record carries the function that frees it in its `release` field. Whoever
 * receives a record releases it by calling `record->release(record)` and ignores the result:
 *   - the host releases every record the plug-in hands out (parameter scheme, formats,
 *     error message, fetched audio);
 *   - the plug-in releases every record the host hands in (formats, delivered audio) before
 *     the call that received it returns, also when it refuses it.
 * InstanceInformation is the host's own storage; the plug-in only fills it.
 *
 * Every export returns an int32_t status (PLENIO_STATUS_*). A failure's message stays inside
 * the plug-in; an out-parameter is written only when the call succeeds.
 */
#ifndef PLENIO_INTERFACE_H
#define PLENIO_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

/* Hand-laid-out for C readers; the formatter would indent the whole extern "C" block. */
/* clang-format off */
#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the exports and of every release function. The platforms Plenio
 * builds for have a single C convention, so it expands to nothing. */
#define PLENIO_CALL

/* Status returned by every export (as an int32_t). */
typedef enum PlenioStatus
{
    PLENIO_STATUS_OK = 0,
    PLENIO_STATUS_OUT_OF_MEMORY = 2,
    PLENIO_STATUS_FAILED = 3,        /* any other failure */
    PLENIO_STATUS_BAD_PARAMETER = 4, /* a required parameter is missing, unreadable or its path
                                        cannot be evaluated */
} PlenioStatus;

/* Channel slots in a PcmUnit; the agreed channel count never exceeds it. */
enum
{
    PLENIO_PCM_SLOTS = 64
};

typedef struct InfoBuffer InfoBuffer;
typedef struct PcmUnit PcmUnit;

/* Frees the record and everything it owns. Returns 0; callers ignore the result.
 * Callable from any thread, once per record. */
typedef int32_t (PLENIO_CALL *InfoBufferRelease)(InfoBuffer* record);
typedef int32_t (PLENIO_CALL *PcmUnitRelease)(PcmUnit* unit);

/* A block of bytes: the parameter scheme text, format chunks or the error message text. */
struct InfoBuffer
{
    int32_t kind;              /* 0 in every buffer the plug-in makes; not read in received
                                  ones */
    InfoBufferRelease release; /* frees this record and its data block; set by its maker */
    uint8_t reserved1[16];     /* zero in plug-in buffers; not read */
    uint8_t* data;             /* the data block, owned by the record */
    uint32_t dataSize;         /* size of the data block in bytes */
    uint8_t reserved2[16];     /* zero in plug-in buffers; not read */
};

/* A run of frames of 16-bit signed PCM, one array per channel slot. Only the slots below the
 * agreed channel count are used. The sample of channel c at frame i (0 <= i < frameCount) is
 * channelData[c][i * channelStride[c]]. */
struct PcmUnit
{
    int32_t kind;                            /* 2 in every unit the plug-in makes; not read in
                                                received ones */
    PcmUnitRelease release;                  /* frees this unit and its channel arrays */
    uint8_t reserved1[16];                   /* zero in plug-in units; not read */
    int16_t* channelData[PLENIO_PCM_SLOTS];  /* per slot, the channel's samples, owned by the
                                                unit; null in unused slots of plug-in units */
    int32_t channelStride[PLENIO_PCM_SLOTS]; /* per slot, samples from one frame to the next:
                                                1 in used slots of plug-in units, else 0 */
    int32_t frameCount;                      /* samples per channel, not negative */
    uint8_t reserved2[16];                   /* zero in plug-in units; not read */
};

/* The plug-in's description. The host's storage: the plug-in sets all of it, the texts
 * NUL-terminated and every byte they leave free zero. */
typedef struct InstanceInformation
{
    uint8_t pluginId[16];         /* the plug-in's fixed identifier */
    char pluginName[256];         /* UTF-8, NUL-terminated */
    char pluginDescription[1152]; /* UTF-8, NUL-terminated */
} InstanceInformation;

/* Layouts: natural alignment of the field order above. */
#ifdef __cplusplus
#define PLENIO_LAYOUT_CHECK(expr) static_assert(expr, #expr)
#else
#define PLENIO_LAYOUT_CHECK(expr) _Static_assert(expr, #expr)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
    PLENIO_LAYOUT_CHECK(sizeof(InfoBuffer) == 48);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, kind) == 0);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, release) == 4);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, reserved1) == 8);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, data) == 24);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, dataSize) == 28);
    PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, reserved2) == 32);
    PLENIO_LAYOUT_CHECK(sizeof(PcmUnit) == 556);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, kind) == 0);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, release) == 4);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, reserved1) == 8);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, channelData) == 24);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, channelStride) == 280);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, frameCount) == 536);
    PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, reserved2) == 540);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
PLENIO_LAYOUT_CHECK(sizeof(InfoBuffer) == 64);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, kind) == 0);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, release) == 8);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, reserved1) == 16);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, data) == 32);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, dataSize) == 40);
PLENIO_LAYOUT_CHECK(offsetof(InfoBuffer, reserved2) == 44);
PLENIO_LAYOUT_CHECK(sizeof(PcmUnit) == 824);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, kind) == 0);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, release) == 8);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, reserved1) == 16);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, channelData) == 32);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, channelStride) == 544);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, frameCount) == 800);
PLENIO_LAYOUT_CHECK(offsetof(PcmUnit, reserved2) == 804);
#else
#error "Plenio's records are laid out for 32-bit and 64-bit pointers only"
#endif
    PLENIO_LAYOUT_CHECK(sizeof(InstanceInformation) == 1424);
    PLENIO_LAYOUT_CHECK(offsetof(InstanceInformation, pluginId) == 0);
    PLENIO_LAYOUT_CHECK(offsetof(InstanceInformation, pluginName) == 16);
    PLENIO_LAYOUT_CHECK(offsetof(InstanceInformation, pluginDescription) == 272);

#undef PLENIO_LAYOUT_CHECK

/* Exported functions
 *
 * The plug-in library exports exactly these 16 functions, undecorated. Each returns a status:
 * PLENIO_STATUS_OK, or the failure's code; no failure leaves a function any other way.
 *
 * The instance. xOpen makes one; the host passes it to every other function until xClose
 * destroys it. One instance must not be called from two threads at once; different instances
 * may run on different threads at the same time.
 *
 * Arguments. A null instance or a null out-pointer is refused with PLENIO_STATUS_FAILED, except
 * that xClose ignores a null instance and xGetInstanceInformation, xGetParameterScheme and
 * xEnumInputInfo, which are the same for every instance, answer it as any other. An out-parameter is written only when the call succeeds. A record
 * handed in belongs to the plug-in from the call on and is released before the call returns,
 * also when the call is refused.
 *
 * Calling order of a job:
 *   xOpen; xGetInstanceInformation, xGetParameterScheme (any time);
 *   xSetParameter; xEnumInputInfo, xSetInputInfo; xEnumOutputInfo, xSetOutputInfo;
 *   xStartSequenceEx;
 *     per pass: xStartPassEx, then xDeliverPcmUnit for the whole programme, each followed by
 *     xFetchPcmUnit while it reports output ready; xEndPass;
 *   xEndSequence; xClose.
 * A one-pass job (numberOfPasses 1) returns the audio unprocessed and logs the analysis; a
 * two-pass job returns nothing in pass 0 and the normalised audio in pass 1. Units and pass
 * calls outside a started sequence and pass are refused with PLENIO_STATUS_FAILED.
 */

#if defined(__GNUC__) || defined(__clang__)
#define PLENIO_EXPORT __attribute__((visibility("default")))
#else
#define PLENIO_EXPORT
#endif

/* The plug-in instance, opaque to the host. C++ sees the plug-in's own class. */
#ifdef __cplusplus
class DelayAudio;
#else
typedef struct DelayAudio DelayAudio;
#endif

/* Makes a new instance and stores it in *out. */
PLENIO_EXPORT int32_t PLENIO_CALL xOpen(DelayAudio** out);

/* Destroys the instance and everything it holds, in any state. A null instance is ignored.
 * Always returns PLENIO_STATUS_OK. */
PLENIO_EXPORT int32_t PLENIO_CALL xClose(DelayAudio* instance);

/* Fills all 1424 bytes of *info: identifier, name and description. */
PLENIO_EXPORT int32_t PLENIO_CALL xGetInstanceInformation(DelayAudio* instance,
                                                          InstanceInformation* info);

/* *out: a new InfoBuffer holding the parameter scheme, an XML text and its NUL. The same text
 * for every instance and at any time. */
PLENIO_EXPORT int32_t PLENIO_CALL xGetParameterScheme(DelayAudio* instance, InfoBuffer** out);

/* Takes the job's parameters: a NUL-terminated UTF-8 XML document with the root <parameter>.
 * PLENIO_STATUS_FAILED when it does not parse; PLENIO_STATUS_BAD_PARAMETER when a required
 * value is missing, a target (Loudness, ShortTermLoudness, MaxTP) holds no finite number, or
 * logFileName holds a path separator or is "." or "..". Not while a sequence runs. */
PLENIO_EXPORT int32_t PLENIO_CALL xSetParameter(DelayAudio* instance, const char* xml);

/* *out: the proposed input format, format chunks ('VIDE' then 'LPCM'). */
PLENIO_EXPORT int32_t PLENIO_CALL xEnumInputInfo(DelayAudio* instance, InfoBuffer** out);

/* Takes the input format the host will deliver (format chunks; its 'LPCM' chunk gives the
 * sample rate and the channel count of every unit). Releases the buffer. After xSetParameter;
 * not while a sequence runs. */
PLENIO_EXPORT int32_t PLENIO_CALL xSetInputInfo(DelayAudio* instance, InfoBuffer* format);

/* *out: the output format, one 'LPCM' chunk equal to the input's. */
PLENIO_EXPORT int32_t PLENIO_CALL xEnumOutputInfo(DelayAudio* instance, InfoBuffer** out);

/* Confirms the output format, which must equal the input format. Releases the buffer. */
PLENIO_EXPORT int32_t PLENIO_CALL xSetOutputInfo(DelayAudio* instance, InfoBuffer* format);

/* Starts a job: builds each track's meters and limiter from the parameters and the input
 * format. The second argument is ignored. */
PLENIO_EXPORT int32_t PLENIO_CALL xStartSequenceEx(DelayAudio* instance, int32_t ignored);

/* Starts the pass whose index is passInfo[0] (0 first). A processing pass (a two-pass job's
 * pass other than 0) is refused with PLENIO_STATUS_FAILED unless an analysis pass of the same
 * sequence ended successfully before it. Every pass measures its own audio from its start. A
 * pass started while another runs replaces it: that pass's unfetched output is dropped and
 * nothing is logged for it. */
PLENIO_EXPORT int32_t PLENIO_CALL xStartPassEx(DelayAudio* instance, const int32_t* passInfo);

/* Consumes and releases the unit (null: nothing to consume). *outputReady: 1 when output
 * waits for xFetchPcmUnit, else 0; with a null unit it is 0 in the analysis pass of a two-pass
 * job and otherwise left as the host set it. The second argument is ignored. */
PLENIO_EXPORT int32_t PLENIO_CALL xDeliverPcmUnit(DelayAudio* instance, int32_t ignored,
                                                  PcmUnit* unit, int32_t* outputReady);

/* *out: a new unit holding all waiting output, every used slot its own array of frameCount
 * samples with stride 1; *more: 1 when further output waits, else 0. The second argument is
 * ignored. */
PLENIO_EXPORT int32_t PLENIO_CALL xFetchPcmUnit(DelayAudio* instance, int32_t ignored,
                                                PcmUnit** out, int32_t* more);

/* Ends the pass: measures the true peak of the unfinished blocks and of the pass's end as it
 * plays into silence, drops the blocks and the unfetched output, logs the pass's results (one
 * row per track) and, after the analysis pass of a two-pass job, decides each track's gain. */
PLENIO_EXPORT int32_t PLENIO_CALL xEndPass(DelayAudio* instance);

/* Ends the job and releases its tracks and buffers. */
PLENIO_EXPORT int32_t PLENIO_CALL xEndSequence(DelayAudio* instance);

/* *out: the stored error message, NUL-terminated, which is then cleared. Failures store no
 * message, so it holds a single NUL. */
PLENIO_EXPORT int32_t PLENIO_CALL xGetErrorMessage(DelayAudio* instance, InfoBuffer** out);

#ifdef __cplusplus
}
#endif

/* clang-format on */

#endif /* PLENIO_INTERFACE_H */
