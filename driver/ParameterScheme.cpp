/*
 * Hands the host a fixed XML parameter scheme. The scheme declares the number of passes, up to
 * four groups of eight channels each with a layout choice, the normalisation mode with its
 * loudness and true-peak targets and their ranges, and the logging path, names and frame rate. Its
 * constraints enable the program-loudness target only when the mode is '0' and the short-term
 * target only when it is '1'. They enable the second, third and fourth group layouts only when
 * numberOfGroups exceeds 1, 2 and 3. GetParameterScheme passes the whole text, terminating NUL
 * included, to NewInfoBuffer and stores the buffer that HandOver releases in *out.
 */
#include "driver/ParameterScheme.h"

#include "driver/DelayAudio.h"
#include "interface/PluginException.h"
#include "interface/Records.h"

#include <cstdint>
#include <cstring>

// Kept byte for byte, misspellings included: the host shows these texts and may compare them.
const char kParameterScheme[] = R"scheme(<scheme version="1.00">
    <!-- master element declares all the parameters -->
    <master>
        <!-- gruopType declares a category of parameter. It's used for UI
purpose.  -->
        <group name='audio'>
            <label>Audio</label>
            <choice name='numberOfPasses'>
                <label>Plugin usage</label>
                <description>Specify if the plugin is used just for analysis or for analysis and process</description>
                <default>2</default>
                <item name='1' extData='1'><label>Analyze</label></item>
                <item name='2' extData='2'><label>Analyze and process</label></item>
            </choice>
            <choice name='numberOfGroups'>
                <label>Number of audio groups</label>
                <description>Specify the desired number of audio groups to be processed. A group contains 8 audio channels.</description>
                <default>1</default>
                <item name='1'><label>1</label></item>
                <item name='2'><label>2</label></item>
                <item name='3'><label>3</label></item>
                <item name='4'><label>4</label></item>
            </choice>
            <choice name='firstGroupChannelsFormat'>
                <label>First Group Channels Layout</label>
                <description>Specify the format for the first audio channels group. This cantains audio channels from 0 to 7. The numbered options have the following meaning:1 - one mono track; 2 - one stereo track; 2+2 - two stereo tracks; 2+2+2 - three stereo tracks; 2+2+2+2 - four stereo tracks; 5.1 - one surround track; 5.1+2 - one surround and one stereo tracks; 2+5.1 - one stereo and one surround tracks.</description>
                <default>2</default>
                <item name='1'><label>1</label></item>
                <item name='2'><label>2</label></item>
                <item name='3'><label>2+2</label></item>
                <item name='4'><label>2+2+2</label></item>
                <item name='5'><label>2+2+2+2</label></item>
                <item name='6'><label>5.1</label></item>
                <item name='7'><label>5.1+2</label></item>
                <item name='8'><label>2+5.1</label></item>
            </choice>
            <choice name='secondGroupChannelsFormat'>
                <label>Second Group Channels Layout</label>
                <description>Specify the format for the second audio channels group. This cantains audio channels from 8 to 15. The numbered options have the following meaning:1 - one mono track; 2 - one stereo track; 2+2 - two stereo tracks; 2+2+2 - three stereo tracks; 2+2+2+2 - four stereo tracks; 5.1 - one surround track; 5.1+2 - one surround and one stereo tracks; 2+5.1 - one stereo and one surround tracks.</description>
                <default>2</default>
                <item name='1'><label>1</label></item>
                <item name='2'><label>2</label></item>
                <item name='3'><label>2+2</label></item>
                <item name='4'><label>2+2+2</label></item>
                <item name='5'><label>2+2+2+2</label></item>
                <item name='6'><label>5.1</label></item>
                <item name='7'><label>5.1+2</label></item>
                <item name='8'><label>2+5.1</label></item>
            </choice>
            <choice name='thirdGroupChannelsFormat'>
                <label>Third Group Channels Layout</label>
                <description>Specify the format for the third audio channels group. This cantains audio channels from 16 to 23. The numbered options have the following meaning:1 - one mono track; 2 - one stereo track; 2+2 - two stereo tracks; 2+2+2 - three stereo tracks; 2+2+2+2 - four stereo tracks; 5.1 - one surround track; 5.1+2 - one surround and one stereo tracks; 2+5.1 - one stereo and one surround tracks.</description>
                <default>2</default>
                <item name='1'><label>1</label></item>
                <item name='2'><label>2</label></item>
                <item name='3'><label>2+2</label></item>
                <item name='4'><label>2+2+2</label></item>
                <item name='5'><label>2+2+2+2</label></item>
                <item name='6'><label>5.1</label></item>
                <item name='7'><label>5.1+2</label></item>
                <item name='8'><label>2+5.1</label></item>
            </choice>
            <choice name='fourthGroupChannelsFormat'>
                <label>Fourth Group Channels Layout</label>
                <description>Specify the format for the fourth audio channels group. This cantains audio channels from 24 to 31. The numbered options have the following meaning:1 - one mono track; 2 - one stereo track; 2+2 - two stereo tracks; 2+2+2 - three stereo tracks; 2+2+2+2 - four stereo tracks; 5.1 - one surround track; 5.1+2 - one surround and one stereo tracks; 2+5.1 - one stereo and one surround tracks.</description>
                <default>2</default>
                <item name='1'><label>1</label></item>
                <item name='2'><label>2</label></item>
                <item name='3'><label>2+2</label></item>
                <item name='4'><label>2+2+2</label></item>
                <item name='5'><label>2+2+2+2</label></item>
                <item name='6'><label>5.1</label></item>
                <item name='7'><label>5.1+2</label></item>
                <item name='8'><label>2+5.1</label></item>
            </choice>
        </group>
        <group name='normalization'>
            <label>Normalization</label>
            <choice name='normalisationMode'>
                <label>Normalization Parameter</label>
                <description>The normalization will be done according to this parameter: Program Loudness or Max SL. ( Maximum Short Term Loudness ).</description>
                <item name='0'><label>Program Loudness</label></item>
                <item name='1'><label>Max. SL</label></item>
            </choice>
            <float name='Loudness'>
                <label>Target Program Loudness (LUFS)</label>
                <description>The target value of Program Loudness : Europe -23.00, USA -24.00, or any value you need (from -30.0 to -12.0).</description>
                <range min="-30.0" max="-12.0" default="-23.0"/>
            </float>
            <float name='ShortTermLoudness'>
                <label>Target Max SL (LUFS)</label>
                <description>The target value of  Maximum Short Term Loudness: usually -20.00, but you can choose any value you need (from -30.0 to -12.0).</description>
                <range min="-30.0" max="-12.0" default="-20.0"/>
            </float>
            <float name='MaxTP'>
                <label>Target Max TP (dBTP)</label>
                <description>The target value of Max True Peak : usually -1.00,  but you can choose any value you need (from -12.0 to 0.0).</description>
                <range min="-12.0" max="0.0" default="-1.0"/>
            </float>
        </group>
        <group name='logging'>
            <label>Logging</label>
            <string name='logPath'>
                <label> Path to log files </label>
                <description> Enter the desired path for the log files. If this field is empty logs are stored in the default location Documents\PlenioLogs.</description>
                <maxLength>260</maxLength>
            </string>
            <string name='logFileName'>
                <label> Log file name </label>
                <description> Enter the desired name for the log file. If this field is empty logs are saved in the file with the default name Logdd_Month_Year.</description>
                <maxLength>260</maxLength>
            </string>
            <string name='logEntryName'>
                <label> Log entry name </label>
                <description> Enter the desired name for this log entry. If this field is empty logs entries are saved with the default name JobAt_hh::mm::ss.</description>
                <maxLength>260</maxLength>
            </string>
            <choice name='frameRate'>
                <label>Frame Rate</label>
                <description>Video frames rate used for time code logging. This must be the same with the frame rate of the original video material. If this field is marked as Unspecified time code log will display milliseconds insteam of frame number.</description>
                <default>0</default>
                <item name='0'><label>Unspecified</label></item>
                <item name='23.976'><label>23.976</label></item>
                <item name='24'><label>24</label></item>
                <item name='25'><label>25</label></item>
                <item name='29.97'><label>29.97</label></item>
                <item name='30'><label>30</label></item>
                <item name='50'><label>50</label></item>
                <item name='59,94'><label>59,94</label></item>
                <item name='60'><label>60</label></item>
            </choice>
        </group>
    </master>
    <!-- The constraints element defines the parameter rules.-->
    <constraints>
        <param path='normalization/Loudness'>
            <dependency path="normalization/normalisationMode"/>
            <choose>
                <when condition="normalization/normalisationMode = '0'">
                    <control enable='true' visible='true'/>
                </when>
                <otherwise>
                    <control enable='false' visible='true'/>
                </otherwise>
            </choose>
        </param>
        <param path='normalization/ShortTermLoudness'>
            <dependency path="normalization/normalisationMode"/>
            <choose>
                <when condition="normalization/normalisationMode = '1'">
                    <control enable='true' visible='true'/>
                </when>
                <otherwise>
                    <control enable='false' visible='true'/>
                </otherwise>
            </choose>
        </param>
        <param path='audio/secondGroupChannelsFormat'>
            <dependency path="audio/numberOfGroups"/>
            <choose>
                <when condition="audio/numberOfGroups > '1'">
                    <control enable='true' visible='true'/>
                </when>
                <otherwise>
                    <control enable='false' visible='true'/>
                </otherwise>
            </choose>
        </param>
        <param path='audio/thirdGroupChannelsFormat'>
            <dependency path="audio/numberOfGroups"/>
            <choose>
                <when condition="audio/numberOfGroups > '2'">
                    <control enable='true' visible='true'/>
                </when>
                <otherwise>
                    <control enable='false' visible='true'/>
                </otherwise>
            </choose>
        </param>
        <param path='audio/fourthGroupChannelsFormat'>
            <dependency path="audio/numberOfGroups"/>
            <choose>
                <when condition="audio/numberOfGroups > '3'">
                    <control enable='true' visible='true'/>
                </when>
                <otherwise>
                    <control enable='false' visible='true'/>
                </otherwise>
            </choose>
        </param>
    </constraints>
</scheme>
)scheme";

// The scheme with its terminating NUL, the same for every instance and without one.
void DelayAudio::GetParameterScheme(InfoBuffer** out)
{
    // A null out has nowhere to receive the buffer, so the call fails with PLENIO_STATUS_FAILED
    // before any buffer is made.
    if (out == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No place for the scheme");
    // strlen stops at the literal's own terminator, so the size counts the text's bytes plus one
    // for the NUL sent with it. The narrowing to uint32_t keeps the value because the text is a
    // fixed literal far below that range.
    const uint32_t size = static_cast<uint32_t>(std::strlen(kParameterScheme) + 1);
    *out = NewInfoBuffer(kParameterScheme, size).HandOver();
}
