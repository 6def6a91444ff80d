// Lexon keys of the codec descriptions: display names, property names and
// descriptions, enumeration entries.  The text after "=" is the default.
#pragma once

namespace lexon {

// Codec display names (rows of the codec table).
inline constexpr char kCodecSpark[] = "$$$/Rook/Writer/Brisk/VideoCodec_Spark=Spark";
inline constexpr char kCodecVP6[] = "$$$/Rook/Writer/Brisk/VideoCodec_VP6=VP6";
inline constexpr char kCodecH264[] = "$$$/Rook/Writer/Brisk/VideoCodec_H264=H264";
inline constexpr char kCodecLossless[] = "$$$/Rook/Writer/Brisk/VideoCodec_LossLess=Lossless Video Encoding";
inline constexpr char kCodecMP3[] = "$$$/Rook/Writer/Brisk/AudioCodec_MP3=MPEG Layer III (MP3)";

#define BRISK_CC "$$$/Rook/Codec/Common/"

// Groups.
inline constexpr char kGroupBasicVideoName[] = BRISK_CC "Gr_Basic_Video_Name=Basic Video Settings";
inline constexpr char kGroupBasicVideoDesc[] = BRISK_CC "Gr_Basic_Video_Desc=Basic Video Settings.";
inline constexpr char kGroupVideoBitrateName[] = BRISK_CC "Gr_Video_Bitrate_Name=Bitrate Settings";
inline constexpr char kGroupVideoBitrateDesc[] = BRISK_CC "Gr_Video_Bitrate_Desc=Bitrate Settings.";
inline constexpr char kGroupAdvancedVideoName[] = BRISK_CC "Gr_Advanced_Video_Name=Advanced Settings";
inline constexpr char kGroupAdvancedVideoDesc[] = BRISK_CC "Gr_Advanced_Video_Desc=Advanced Video Settings.";
inline constexpr char kGroupBasicAudioName[] = BRISK_CC "Gr_Basic_Audio_Name=Basic Audio Settings";
inline constexpr char kGroupBasicAudioDesc[] = BRISK_CC "Gr_Basic_Audio_Desc=Basic Audio Settings.";
inline constexpr char kGroupAudioBitrateName[] = BRISK_CC "Gr_Audio_Bitrate_Name=Bitrate Settings";
inline constexpr char kGroupAudioBitrateDesc[] = BRISK_CC "Gr_Audio_Bitrate_Desc=Bitrate Settings.";

// Video properties.
inline constexpr char kAlphaName[] = BRISK_CC "FLVVideo_EncodeAlphaChannel_Name=Encode Alpha Channel";
inline constexpr char kAlphaDesc[] = BRISK_CC "FLVVideo_EncodeAlphaChannel_Desc=Select to retain alpha in the output.";
inline constexpr char kResizeName[] = BRISK_CC "Video_ResizeVideo_Name=Resize Video";
inline constexpr char kResizeDesc[] = BRISK_CC
    "Video_ResizeVideo_Desc=Select to change the output frame size. If unchecked, the "
    "output frame size is determined based on source properties.";
inline constexpr char kWidthName[] = BRISK_CC "Video_FrameWidth_Name=Frame Width [pixels]";
inline constexpr char kWidthDesc[] = BRISK_CC "Video_FrameWidth_Desc=The frame width in pixels.";
inline constexpr char kHeightName[] = BRISK_CC "Video_FrameHeight_Name=Frame Height [pixels]";
inline constexpr char kHeightDesc[] = BRISK_CC "Video_FrameHeight_Desc=The frame height in pixels.";
inline constexpr char kFrameRateName[] = BRISK_CC "Video_FrameRate_Name=Frame Rate [fps]";
inline constexpr char kFrameRateDesc[] = BRISK_CC "Video_FrameRate_Desc=The frames displayed per second.";
inline constexpr char kSetKeyFrameName[] = BRISK_CC "Video_Auto_KeyFramePlacement_Name=Set Key Frame Distance";
inline constexpr char kSetKeyFrameDesc[] = BRISK_CC
    "Video_Auto_KeyFramePlacement_Desc=Use this to set the number of frames between two "
    "keyframes.";
inline constexpr char kKeyFrameName[] = BRISK_CC "Video_KeyframeDist_Name=Key Frame Distance [frames]";
inline constexpr char kKeyFrameDesc[] =
    BRISK_CC "Video_KeyframeDist_Desc=Use this to set the number of frames between two keyframes.";
inline constexpr char kAspectName[] = BRISK_CC "FLVVideo_RespectAspectRatio_Name=Maintain Aspect Ratio";
inline constexpr char kAspectDesc[] =
    BRISK_CC "FLVVideo_RespectAspectRatio_Desc=Maintains the aspect ratio similar to input.";
inline constexpr char kBitrateEncodingName[] = BRISK_CC "Video_BitrateEncoding_Name=Bitrate Encoding";
inline constexpr char kBitrateEncodingDesc[] = BRISK_CC "FLVVideo_BitrateEncoding_Desc=Type of encoding to be used.";
inline constexpr char kBitrateEncodingCBR[] = BRISK_CC "Video_BitrateEncoding_CBR=CBR";
inline constexpr char kBitrateTypeName[] = BRISK_CC "Video_BitRateType_Name=Bitrate Encoding";
inline constexpr char kBitrateTypeDesc[] = BRISK_CC
    "Video_BitRateType_Desc=The encoding mode to use. Choose Constant Bit Rate(CBR) or "
    "Variable Bit Rate(VBR).";
inline constexpr char kBitrateTypeCBR[] = BRISK_CC "Video_BitRateType_Constant=CBR";
inline constexpr char kBitrateTypeVBR[] = BRISK_CC "Video_BitRateType_Variable=VBR";
inline constexpr char kPassesName[] = BRISK_CC "Video_EncodingPass_Name=Encoding Passes";
inline constexpr char kPassesDesc[] = BRISK_CC
    "Video_EncodingPass_Desc=Number of times video is analyzed by encoder. Two Pass would "
    "produce better quality video but takes more time to encode.";
inline constexpr char kPassesOne[] = BRISK_CC "Video_EncodingPass_One=One";
inline constexpr char kPassesTwo[] = BRISK_CC "Video_EncodingPass_Two=Two";
inline constexpr char kLevelName[] = BRISK_CC "BitrateLevel_Name=Bitrate Level";
inline constexpr char kLevelDesc[] = BRISK_CC
    "BitrateLevel_Desc=Choose Custom to specify bitrate. Choose Low, Medium or High to "
    "automatically set bitrate based on output settings.";
inline constexpr char kLevelLow[] = BRISK_CC "BitrateLevel_Low=Low";
inline constexpr char kLevelMedium[] = BRISK_CC "BitrateLevel_Medium=Medium";
inline constexpr char kLevelHigh[] = BRISK_CC "BitrateLevel_High=High";
inline constexpr char kLevelCustom[] = BRISK_CC "BitrateLevel_Custom=Custom";
inline constexpr char kBitrateName[] = BRISK_CC "Video_BitRate_kbps_Name=Bitrate [kbps]";
inline constexpr char kBitrateDesc[] =
    BRISK_CC "Video_BitRate_kbps_Desc=The data rate for video in kilo bits per second.";
inline constexpr char kMaxKbpsName[] = BRISK_CC "Video_MaxBitrate_Kbps_Name=Maximum Bitrate [kbps]";
inline constexpr char kMaxKbpsDesc[] = BRISK_CC
    "Video_MaxBitrate_Desc=Higher value can improve maximum quality, but increase decoder "
    "requirements.";
inline constexpr char kMinKbpsName[] = BRISK_CC "Video_MinBitrate_Kbps_Name=Minimum Bitrate [Kbps]";
inline constexpr char kMinKbpsDesc[] = BRISK_CC
    "Video_MinBitrate_Desc=Higher values set a higher minimum quality, but reduce quality "
    "of more difficult scenes.";
inline constexpr char kMinPercentName[] = BRISK_CC "FLVVideo_MinBitrate_Name=Minimum Bitrate [% target]";
inline constexpr char kMinPercentDesc[] = BRISK_CC
    "FLVVideo_MinBitrate_Desc=Higher values set a higher minimum quality, but reduce "
    "quality of more difficult scenes.";
inline constexpr char kMaxPercentName[] = BRISK_CC "FLVVideo_MaxBitrate_Name=Maximum Bitrate [% target]";
inline constexpr char kMaxPercentDesc[] = BRISK_CC
    "FLVVideo_MaxBitrate_Desc=Higher value can improve maximum quality, but increase "
    "decoder requirements.";
inline constexpr char kVariabilityName[] = BRISK_CC "FLVVideo_BitrateVariablility_Name=Bitrate Variablility [% target]";
inline constexpr char kVariabilityDesc[] = BRISK_CC
    "FLVVideo_BitrateVariablility_Desc=Controls the amount of variability. 0 creates a CBR "
    "output and 100 creates a highly variable bitrate file.";
inline constexpr char kSimpleProfileName[] = BRISK_CC "FLVVideo_VP6SimpleProfile_Name=Simple Profile";
inline constexpr char kSimpleProfileDesc[] = BRISK_CC
    "FLVVideo_VP6SimpleProfile_Desc=Encoded output is optimized for faster decoding. "
    "Suitable for high-resolution output that would have faster playback in low-resource "
    "environments.";
inline constexpr char kUndershootName[] = BRISK_CC "FLVVideo_PercentageUndershoot_Name=Undershoot [% target]";
inline constexpr char kUndershootDesc[] = BRISK_CC
    "FLVVideo_PercentageUndershoot_Desc=Output targets a slightly lower datarate so that "
    "bits are available to improve difficult sections.";
inline constexpr char kQualityName[] = BRISK_CC "FLVVideo_Quality_Name=Quality";
inline constexpr char kQualityDesc[] = BRISK_CC
    "FLVVideo_Quality_Desc=Good Quality should be appropriate for most cases. Select Speed "
    "for faster encode.";
inline constexpr char kQualitySpeed[] = BRISK_CC "FLVVideo_Quality_Speed=Speed";
inline constexpr char kQualityGood[] = BRISK_CC "FLVVideo_Quality_Good=Good";
inline constexpr char kQualityBest[] = BRISK_CC "FLVVideo_Quality_Best=Best";

// Frame-rate entries.
inline constexpr char kRateSameAsSource[] = BRISK_CC "Video_FrameRate_SameAsSource=Same as source";
inline constexpr char kRate1[] = BRISK_CC "Video_FrameRate_1_0=1";
inline constexpr char kRate5[] = BRISK_CC "Video_FrameRate_5_0=5";
inline constexpr char kRate8[] = BRISK_CC "Video_FrameRate_8_0=8";
inline constexpr char kRate10[] = BRISK_CC "Video_FrameRate_10_0=10";
inline constexpr char kRate12[] = BRISK_CC "Video_FrameRate_12_0=12";
inline constexpr char kRate12_5[] = BRISK_CC "Video_FrameRate_12_5=12.5";
inline constexpr char kRate15[] = BRISK_CC "Video_FrameRate_15_0=15";
inline constexpr char kRate24[] = BRISK_CC "Video_FrameRate_24_0=24";
inline constexpr char kRate25[] = BRISK_CC "Video_FrameRate_25_0=25";
inline constexpr char kRate29_97[] = BRISK_CC "Video_FrameRate_29_97=29.97";
inline constexpr char kRate30[] = BRISK_CC "Video_FrameRate_30_0=30";
inline constexpr char kRateCustom[] = BRISK_CC "Video_FrameRate_Custom=Custom";

// Audio properties.
inline constexpr char kAudioBitrateName[] = BRISK_CC "Audio_BitRate_Name=Bitrate [kbps]";
inline constexpr char kAudioBitrateDesc[] = BRISK_CC
    "FLVAudio_Bitrate_Desc=The bitrate used for encoding audio. Higher bitrate implies "
    "better quality.";
inline constexpr char kChannelsName[] = BRISK_CC "Audio_Channels_Name=Output Channels";
inline constexpr char kChannelsDesc[] = BRISK_CC "Audio_Channels_Desc=The number of channels in the output audio.";
inline constexpr char kChannelsMono[] = BRISK_CC "Audio_Channels_Mono=Mono";
inline constexpr char kChannelsStereo[] = BRISK_CC "Audio_Channels_Stereo=Stereo";

#undef BRISK_CC

}  // namespace lexon
