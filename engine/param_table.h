#pragma once
// The 384 parameters of the instrument: one static, read-only table compiled
// into every deliverable. The row index addresses a parameter in the engine,
// the parameter store and the editor; the string id addresses it in documents;
// the host id (param_address.h) addresses it for the host. Changing an id, a
// range or a default changes what stored documents mean.
//
// Kept by hand: there is no generator, the rows below are the source. Edits
// are guarded by the compile-time checks in param_table.cpp (ids unique, ranges
// ordered, stepped rows whole), by tests/engine/param_table_test.cpp (kinds,
// choice rows spanning their lists, bypass defaults) and param_address_test.cpp
// (host ids), and by the reference renders (engine_golden_render_test.cpp).
#include <array>
#include <cstdint>

namespace lumo::instrument {

enum class ParamKind : std::uint32_t {
    Number = 0,    // any value in min..max, shown "%.3f"
    Percent = 1,   // a fraction shown as a percentage
    Measured = 2,  // a value in the row's unit
    Integer = 3,   // whole numbers
    LfoShape = 4,
    FilterType = 5,
    ArpRate = 6,
    ArpPattern = 7,
    OffOn = 8,
    OnBypass = 9,  // value 1 = bypassed
    OscMode = 10,
    GrainSource = 11,
    FmMode = 12,
    ChorusMode = 13,
    LfoMode = 14,
    NoiseFilterMode = 15,
    PickDirection = 16,
    VoiceMode = 17,
    NoteDivision = 18,
    FilterRouting = 19,
    WarpMode = 20,
    ModFxMode = 21,
    CombMode = 22,
    DistortionMode = 23,
    FmAlgorithm = 24,
    ScaleRoot = 25,
    ScaleType = 26,
    TuningType = 27,
    ChordType = 28,
    ChordVoicing = 29,
    StutterInterval = 30,
    StutterReverse = 31,
    StutterMode = 32,
};

inline constexpr std::uint32_t kParamKindCount = 33;

struct ParamDef {
    const char* id;         // snake_case, unique; the key in documents
    const char* name;       // display name, also the host's parameter name
    float min;
    float max;
    float defaultValue;     // documents leave out a parameter holding exactly this
    ParamKind kind;
    const char* unit;       // with its leading blank; empty for every kind but Measured
    const char* group;      // module path, levels joined by "/"
    const char* help;       // tooltip and host description
};

inline constexpr int kParamCount = 384;
// Returned wherever a row index is looked up and none exists.
inline constexpr int kNoParam = 384;

// Row index of every parameter, named by its id: ParamRow::filt_cutoff.
struct ParamRow {
    static constexpr int osc1_wt_pos = 0;
    static constexpr int osc1_tune = 1;
    static constexpr int osc1_octave = 2;
    static constexpr int osc1_semi = 3;
    static constexpr int osc1_unison = 4;
    static constexpr int osc1_detune = 5;
    static constexpr int osc1_drift_amt = 6;
    static constexpr int osc1_drift_rate = 7;
    static constexpr int osc1_level = 8;
    static constexpr int osc1_pan = 9;
    static constexpr int osc2_wt_pos = 10;
    static constexpr int osc2_tune = 11;
    static constexpr int osc2_octave = 12;
    static constexpr int osc2_semi = 13;
    static constexpr int osc2_unison = 14;
    static constexpr int osc2_detune = 15;
    static constexpr int osc2_drift_amt = 16;
    static constexpr int osc2_drift_rate = 17;
    static constexpr int osc2_level = 18;
    static constexpr int osc2_pan = 19;
    static constexpr int sub_shape = 20;
    static constexpr int sub_level = 21;
    static constexpr int noise_level = 22;
    static constexpr int noise_cutoff = 23;
    static constexpr int amp_attack = 24;
    static constexpr int amp_decay = 25;
    static constexpr int amp_sustain = 26;
    static constexpr int amp_release = 27;
    static constexpr int master_vol = 28;
    static constexpr int filt_type = 29;
    static constexpr int filt_cutoff = 30;
    static constexpr int filt_reso = 31;
    static constexpr int filt_drive = 32;
    static constexpr int filt_bypass = 33;
    static constexpr int chorus_rate = 34;
    static constexpr int chorus_depth = 35;
    static constexpr int chorus_mix = 36;
    static constexpr int chorus_bypass = 37;
    static constexpr int delay_time_l = 38;
    static constexpr int delay_time_r = 39;
    static constexpr int delay_feedback = 40;
    static constexpr int delay_mix = 41;
    static constexpr int delay_bypass = 42;
    static constexpr int reverb_size = 43;
    static constexpr int reverb_damp = 44;
    static constexpr int reverb_mix = 45;
    static constexpr int reverb_pre_delay = 46;
    static constexpr int reverb_bypass = 47;
    static constexpr int eq_low_gain = 48;
    static constexpr int eq_mid_gain = 49;
    static constexpr int eq_high_gain = 50;
    static constexpr int eq_bypass = 51;
    static constexpr int dist_drive = 52;
    static constexpr int dist_mix = 53;
    static constexpr int dist_bypass = 54;
    static constexpr int lfo1_rate = 55;
    static constexpr int lfo1_depth = 56;
    static constexpr int lfo1_shape = 57;
    static constexpr int lfo2_rate = 58;
    static constexpr int lfo2_depth = 59;
    static constexpr int lfo2_shape = 60;
    static constexpr int lfo3_rate = 61;
    static constexpr int lfo3_depth = 62;
    static constexpr int lfo3_shape = 63;
    static constexpr int lfo4_rate = 64;
    static constexpr int lfo4_depth = 65;
    static constexpr int lfo4_shape = 66;
    static constexpr int modenv1_attack = 67;
    static constexpr int modenv1_decay = 68;
    static constexpr int modenv1_sustain = 69;
    static constexpr int modenv1_release = 70;
    static constexpr int modenv2_attack = 71;
    static constexpr int modenv2_decay = 72;
    static constexpr int modenv2_sustain = 73;
    static constexpr int modenv2_release = 74;
    static constexpr int macro1 = 75;
    static constexpr int macro2 = 76;
    static constexpr int fm_mode = 77;
    static constexpr int fm_depth = 78;
    static constexpr int mbsat_low_drive = 79;
    static constexpr int mbsat_mid_drive = 80;
    static constexpr int mbsat_high_drive = 81;
    static constexpr int mbsat_low_mix = 82;
    static constexpr int mbsat_mid_mix = 83;
    static constexpr int mbsat_high_mix = 84;
    static constexpr int mbsat_low_xover = 85;
    static constexpr int mbsat_high_xover = 86;
    static constexpr int mbsat_mix = 87;
    static constexpr int mbsat_bypass = 88;
    static constexpr int arp_enabled = 89;
    static constexpr int arp_pattern = 90;
    static constexpr int arp_rate = 91;
    static constexpr int arp_gate = 92;
    static constexpr int arp_octaves = 93;
    static constexpr int arp_bpm = 94;
    static constexpr int note_bloom_rate = 95;
    static constexpr int osc_warmth = 96;
    static constexpr int glide_time = 97;
    static constexpr int osc1_stereo_width = 98;
    static constexpr int osc2_stereo_width = 99;
    static constexpr int filt_env_amount = 100;
    static constexpr int chorus_mode = 101;
    static constexpr int autofilter_position = 102;
    static constexpr int autofilter_rate = 103;
    static constexpr int autofilter_depth = 104;
    static constexpr int autofilter_mix = 105;
    static constexpr int autofilter_reso = 106;
    static constexpr int autofilter_bypass = 107;
    static constexpr int osc1_mode = 108;
    static constexpr int osc2_mode = 109;
    static constexpr int osc1_ss_mix = 110;
    static constexpr int osc2_ss_mix = 111;
    static constexpr int arp_vel_decay = 112;
    static constexpr int lfo1_mode = 113;
    static constexpr int lfo2_mode = 114;
    static constexpr int lfo3_mode = 115;
    static constexpr int lfo4_mode = 116;
    static constexpr int lfo1_delay_ms = 117;
    static constexpr int lfo2_delay_ms = 118;
    static constexpr int lfo3_delay_ms = 119;
    static constexpr int lfo4_delay_ms = 120;
    static constexpr int lfo1_fade_ms = 121;
    static constexpr int lfo2_fade_ms = 122;
    static constexpr int lfo3_fade_ms = 123;
    static constexpr int lfo4_fade_ms = 124;
    static constexpr int noise_filter_mode = 125;
    static constexpr int pick_attack = 126;
    static constexpr int osc1_ks_damping = 127;
    static constexpr int osc1_ks_brightness = 128;
    static constexpr int osc1_ks_pick_pos = 129;
    static constexpr int osc1_ks_stretch = 130;
    static constexpr int osc1_ks_pick_dir = 131;
    static constexpr int osc2_ks_damping = 132;
    static constexpr int osc2_ks_brightness = 133;
    static constexpr int osc2_ks_pick_pos = 134;
    static constexpr int osc2_ks_stretch = 135;
    static constexpr int osc2_ks_pick_dir = 136;
    static constexpr int arp_legato = 137;
    static constexpr int voice_mode = 138;
    static constexpr int delay_sync = 139;
    static constexpr int delay_division = 140;
    static constexpr int filt_formant_vowel = 141;
    static constexpr int fm_feedback = 142;
    static constexpr int filt2_type = 143;
    static constexpr int filt2_cutoff = 144;
    static constexpr int filt2_reso = 145;
    static constexpr int filt2_drive = 146;
    static constexpr int filt2_bypass = 147;
    static constexpr int filt2_formant_vowel = 148;
    static constexpr int filt2_env_amount = 149;
    static constexpr int filt_routing = 150;
    static constexpr int fx_chain_order = 151;
    static constexpr int filt_dist_order = 152;
    static constexpr int breath_depth = 153;
    static constexpr int breath_rate = 154;
    static constexpr int breath_noise = 155;
    static constexpr int breath_vib_depth = 156;
    static constexpr int breath_vib_rate = 157;
    static constexpr int amp_pitch_depth = 158;
    static constexpr int attack_overshoot = 159;
    static constexpr int attack_overshoot_t = 160;
    static constexpr int osc1_warp_mode = 161;
    static constexpr int osc1_warp_amt = 162;
    static constexpr int osc2_warp_mode = 163;
    static constexpr int osc2_warp_amt = 164;
    static constexpr int mseg1_rate = 165;
    static constexpr int mseg2_rate = 166;
    static constexpr int script_depth = 167;
    static constexpr int lfo1_sync = 168;
    static constexpr int lfo2_sync = 169;
    static constexpr int lfo3_sync = 170;
    static constexpr int lfo4_sync = 171;
    static constexpr int lfo1_division = 172;
    static constexpr int lfo2_division = 173;
    static constexpr int lfo3_division = 174;
    static constexpr int lfo4_division = 175;
    static constexpr int volshaper_division = 176;
    static constexpr int volshaper_phase = 177;
    static constexpr int volshaper_mix = 178;
    static constexpr int volshaper_bypass = 179;
    static constexpr int volshaper_position = 180;
    static constexpr int osc1_spread_curve = 181;
    static constexpr int osc2_spread_curve = 182;
    static constexpr int osc3_wt_pos = 183;
    static constexpr int osc3_tune = 184;
    static constexpr int osc3_octave = 185;
    static constexpr int osc3_semi = 186;
    static constexpr int osc3_unison = 187;
    static constexpr int osc3_detune = 188;
    static constexpr int osc3_drift_amt = 189;
    static constexpr int osc3_drift_rate = 190;
    static constexpr int osc3_level = 191;
    static constexpr int osc3_pan = 192;
    static constexpr int osc3_mode = 193;
    static constexpr int osc3_ss_mix = 194;
    static constexpr int osc3_stereo_width = 195;
    static constexpr int osc3_warp_mode = 196;
    static constexpr int osc3_warp_amt = 197;
    static constexpr int osc3_spread_curve = 198;
    static constexpr int osc3_ks_damping = 199;
    static constexpr int osc3_ks_brightness = 200;
    static constexpr int osc3_ks_pick_pos = 201;
    static constexpr int osc3_ks_stretch = 202;
    static constexpr int osc3_ks_pick_dir = 203;
    static constexpr int osc1_modal_damp = 204;
    static constexpr int osc1_modal_inharm = 205;
    static constexpr int osc1_modal_pos = 206;
    static constexpr int osc2_modal_damp = 207;
    static constexpr int osc2_modal_inharm = 208;
    static constexpr int osc2_modal_pos = 209;
    static constexpr int osc3_modal_damp = 210;
    static constexpr int osc3_modal_inharm = 211;
    static constexpr int osc3_modal_pos = 212;
    static constexpr int master_tune = 213;
    static constexpr int reverb_shimmer_amount = 214;
    static constexpr int reverb_shimmer_pitch = 215;
    static constexpr int reverb_shimmer_damp = 216;
    static constexpr int tape_drive = 217;
    static constexpr int tape_tone = 218;
    static constexpr int tape_wow = 219;
    static constexpr int tape_flutter = 220;
    static constexpr int tape_bias = 221;
    static constexpr int tape_mix = 222;
    static constexpr int tape_bypass = 223;
    static constexpr int tape_position = 224;
    static constexpr int phaser_rate = 225;
    static constexpr int phaser_depth = 226;
    static constexpr int phaser_center = 227;
    static constexpr int phaser_feedback = 228;
    static constexpr int phaser_stages = 229;
    static constexpr int phaser_spread = 230;
    static constexpr int phaser_mode = 231;
    static constexpr int phaser_mix = 232;
    static constexpr int phaser_sync = 233;
    static constexpr int phaser_division = 234;
    static constexpr int phaser_bypass = 235;
    static constexpr int phaser_position = 236;
    static constexpr int flanger_rate = 237;
    static constexpr int flanger_depth = 238;
    static constexpr int flanger_manual = 239;
    static constexpr int flanger_feedback = 240;
    static constexpr int flanger_tzf = 241;
    static constexpr int flanger_spread = 242;
    static constexpr int flanger_mode = 243;
    static constexpr int flanger_mix = 244;
    static constexpr int flanger_sync = 245;
    static constexpr int flanger_division = 246;
    static constexpr int flanger_bypass = 247;
    static constexpr int flanger_position = 248;
    static constexpr int filt_comb_mode = 249;
    static constexpr int filt_comb_damp = 250;
    static constexpr int filt2_comb_mode = 251;
    static constexpr int filt2_comb_damp = 252;
    static constexpr int macro3 = 253;
    static constexpr int macro4 = 254;
    static constexpr int midi_out = 255;
    static constexpr int dist_mode = 256;
    static constexpr int stepseq1_div = 257;
    static constexpr int stepseq2_div = 258;
    static constexpr int arp_chance = 259;
    static constexpr int arp_ratchet = 260;
    static constexpr int delay_stutter = 261;
    static constexpr int fm_algorithm = 262;
    static constexpr int fm_op1_env_a = 263;
    static constexpr int fm_op1_env_d = 264;
    static constexpr int fm_op1_env_s = 265;
    static constexpr int fm_op1_env_r = 266;
    static constexpr int fm_op2_env_a = 267;
    static constexpr int fm_op2_env_d = 268;
    static constexpr int fm_op2_env_s = 269;
    static constexpr int fm_op2_env_r = 270;
    static constexpr int fm_op3_env_a = 271;
    static constexpr int fm_op3_env_d = 272;
    static constexpr int fm_op3_env_s = 273;
    static constexpr int fm_op3_env_r = 274;
    static constexpr int fm_op4_env_a = 275;
    static constexpr int fm_op4_env_d = 276;
    static constexpr int fm_op4_env_s = 277;
    static constexpr int fm_op4_env_r = 278;
    static constexpr int fm_ratio_offset = 279;
    static constexpr int fm_op4_ratio = 280;
    static constexpr int fm_op1_feedback = 281;
    static constexpr int fm_op3_feedback = 282;
    static constexpr int fm_op4_feedback = 283;
    static constexpr int osc1_gran_density = 284;
    static constexpr int osc1_gran_size = 285;
    static constexpr int osc1_gran_position = 286;
    static constexpr int osc1_gran_spray = 287;
    static constexpr int osc1_gran_pitch_jitter = 288;
    static constexpr int osc1_gran_reverse = 289;
    static constexpr int osc1_gran_source = 290;
    static constexpr int osc2_gran_density = 291;
    static constexpr int osc2_gran_size = 292;
    static constexpr int osc2_gran_position = 293;
    static constexpr int osc2_gran_spray = 294;
    static constexpr int osc2_gran_pitch_jitter = 295;
    static constexpr int osc2_gran_reverse = 296;
    static constexpr int osc2_gran_source = 297;
    static constexpr int osc3_gran_density = 298;
    static constexpr int osc3_gran_size = 299;
    static constexpr int osc3_gran_position = 300;
    static constexpr int osc3_gran_spray = 301;
    static constexpr int osc3_gran_pitch_jitter = 302;
    static constexpr int osc3_gran_reverse = 303;
    static constexpr int osc3_gran_source = 304;
    static constexpr int reverb_long_mode = 305;
    static constexpr int osc1_enabled = 306;
    static constexpr int osc2_enabled = 307;
    static constexpr int osc3_enabled = 308;
    static constexpr int disperser_center = 309;
    static constexpr int disperser_amount = 310;
    static constexpr int disperser_pinch = 311;
    static constexpr int disperser_rate = 312;
    static constexpr int disperser_depth = 313;
    static constexpr int disperser_spread = 314;
    static constexpr int disperser_mode = 315;
    static constexpr int disperser_mix = 316;
    static constexpr int disperser_bypass = 317;
    static constexpr int disperser_position = 318;
    static constexpr int reverb_gate = 319;
    static constexpr int scale_root = 320;
    static constexpr int scale_type = 321;
    static constexpr int tuning_type = 322;
    static constexpr int chord_enabled = 323;
    static constexpr int chord_type = 324;
    static constexpr int chord_voicing = 325;
    static constexpr int chord_octaves = 326;
    static constexpr int chord_latch = 327;
    static constexpr int arp_ratchet_decay = 328;
    static constexpr int osc2_degree = 329;
    static constexpr int texture_amount = 330;
    static constexpr int texture_size = 331;
    static constexpr int texture_density = 332;
    static constexpr int texture_delay = 333;
    static constexpr int texture_scatter = 334;
    static constexpr int texture_bypass = 335;
    static constexpr int mseg1_sync = 336;
    static constexpr int mseg2_sync = 337;
    static constexpr int mseg1_division = 338;
    static constexpr int mseg2_division = 339;
    static constexpr int lfo1_phase = 340;
    static constexpr int lfo2_phase = 341;
    static constexpr int lfo3_phase = 342;
    static constexpr int lfo4_phase = 343;
    static constexpr int lfo1_unipolar = 344;
    static constexpr int lfo2_unipolar = 345;
    static constexpr int lfo3_unipolar = 346;
    static constexpr int lfo4_unipolar = 347;
    static constexpr int lfo1_oneshot = 348;
    static constexpr int lfo2_oneshot = 349;
    static constexpr int lfo3_oneshot = 350;
    static constexpr int lfo4_oneshot = 351;
    static constexpr int modenv1_delay = 352;
    static constexpr int modenv1_hold = 353;
    static constexpr int modenv1_attack_curve = 354;
    static constexpr int modenv1_decay_curve = 355;
    static constexpr int modenv1_release_curve = 356;
    static constexpr int modenv2_delay = 357;
    static constexpr int modenv2_hold = 358;
    static constexpr int modenv2_attack_curve = 359;
    static constexpr int modenv2_decay_curve = 360;
    static constexpr int modenv2_release_curve = 361;
    static constexpr int amp_delay = 362;
    static constexpr int amp_hold = 363;
    static constexpr int amp_attack_curve = 364;
    static constexpr int amp_decay_curve = 365;
    static constexpr int amp_release_curve = 366;
    static constexpr int filt_keytrack = 367;
    static constexpr int filt2_keytrack = 368;
    static constexpr int stutter_grid = 369;
    static constexpr int stutter_interval = 370;
    static constexpr int stutter_offset = 371;
    static constexpr int stutter_length = 372;
    static constexpr int stutter_chance = 373;
    static constexpr int stutter_repeats = 374;
    static constexpr int stutter_decay = 375;
    static constexpr int stutter_pitch = 376;
    static constexpr int stutter_ramp = 377;
    static constexpr int stutter_reverse = 378;
    static constexpr int stutter_hold = 379;
    static constexpr int stutter_mode = 380;
    static constexpr int stutter_mix = 381;
    static constexpr int stutter_bypass = 382;
    static constexpr int stutter_position = 383;
};

inline constexpr std::array<ParamDef, kParamCount> paramDefs = {{
    {"osc1_wt_pos", "Osc1 WT Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 1",
     "Scans through the frames of oscillator 1's wavetable."},
    {"osc1_tune", "Osc1 Tune", -100.0f, 100.0f, 0.0f, ParamKind::Measured, " ct", "Osc/Osc 1",
     "Fine-tunes oscillator 1 in cents."},
    {"osc1_octave", "Osc1 Octave", -4.0f, 4.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 1",
     "Shifts oscillator 1 by whole octaves."},
    {"osc1_semi", "Osc1 Semi", -12.0f, 12.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 1",
     "Shifts oscillator 1 by semitones."},
    {"osc1_unison", "Osc1 Unison", 1.0f, 16.0f, 4.0f, ParamKind::Integer, "", "Osc/Osc 1",
     "Number of stacked unison voices oscillator 1 plays per note."},
    {"osc1_detune", "Osc1 Detune", 0.0f, 100.0f, 15.0f, ParamKind::Measured, " ct", "Osc/Osc 1",
     "How far oscillator 1's unison voices spread apart in pitch."},
    {"osc1_drift_amt", "Osc1 Drift", 0.0f, 50.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 1",
     "Amount of slow, analog-style pitch wander on oscillator 1."},
    {"osc1_drift_rate", "Osc1 Drift Rate", 0.01f, 0.5f, 0.12f, ParamKind::Measured, " Hz", "Osc/Osc 1",
     "Speed of oscillator 1's pitch drift."},
    {"osc1_level", "Osc1 Level", 0.0f, 1.0f, 0.8f, ParamKind::Percent, "", "Osc/Osc 1",
     "Output level of oscillator 1."},
    {"osc1_pan", "Osc1 Pan", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Osc/Osc 1",
     "Places oscillator 1 in the stereo field."},
    {"osc2_wt_pos", "Osc2 WT Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 2",
     "Scans through the frames of oscillator 2's wavetable."},
    {"osc2_tune", "Osc2 Tune", -100.0f, 100.0f, 0.0f, ParamKind::Measured, " ct", "Osc/Osc 2",
     "Fine-tunes oscillator 2 in cents."},
    {"osc2_octave", "Osc2 Octave", -4.0f, 4.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 2",
     "Shifts oscillator 2 by whole octaves."},
    {"osc2_semi", "Osc2 Semi", -12.0f, 12.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 2",
     "Shifts oscillator 2 by semitones."},
    {"osc2_unison", "Osc2 Unison", 1.0f, 16.0f, 1.0f, ParamKind::Integer, "", "Osc/Osc 2",
     "Number of stacked unison voices oscillator 2 plays per note."},
    {"osc2_detune", "Osc2 Detune", 0.0f, 100.0f, 10.0f, ParamKind::Measured, " ct", "Osc/Osc 2",
     "How far oscillator 2's unison voices spread apart in pitch."},
    {"osc2_drift_amt", "Osc2 Drift", 0.0f, 50.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 2",
     "Amount of slow, analog-style pitch wander on oscillator 2."},
    {"osc2_drift_rate", "Osc2 Drift Rate", 0.01f, 0.5f, 0.1f, ParamKind::Measured, " Hz", "Osc/Osc 2",
     "Speed of oscillator 2's pitch drift."},
    {"osc2_level", "Osc2 Level", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 2",
     "Output level of oscillator 2."},
    {"osc2_pan", "Osc2 Pan", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Osc/Osc 2",
     "Places oscillator 2 in the stereo field."},
    {"sub_shape", "Sub Shape", 0.0f, 1.0f, 0.0f, ParamKind::Number, "", "Osc/Sub",
     "Morphs the sub oscillator from sine towards square."},
    {"sub_level", "Sub Level", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Sub",
     "Level of the sub oscillator one octave below the note."},
    {"noise_level", "Noise Level", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Noise",
     "Level of the noise generator."},
    {"noise_cutoff", "Noise Cutoff", 20.0f, 20000.0f, 5000.0f, ParamKind::Measured, " Hz", "Osc/Noise",
     "Cutoff of the filter that colours the noise."},
    {"amp_attack", "Attack", 0.001f, 10.0f, 0.01f, ParamKind::Measured, " s", "Envelope/Amp",
     "Time the note takes to reach full level."},
    {"amp_decay", "Decay", 0.001f, 10.0f, 0.3f, ParamKind::Measured, " s", "Envelope/Amp",
     "Time the level takes to fall to the sustain level."},
    {"amp_sustain", "Sustain", 0.0f, 1.0f, 0.7f, ParamKind::Percent, "", "Envelope/Amp",
     "Level held while the key stays down."},
    {"amp_release", "Release", 0.001f, 10.0f, 0.5f, ParamKind::Measured, " s", "Envelope/Amp",
     "Time the note takes to fade after the key is released."},
    {"master_vol", "Master Volume", 0.0f, 1.0f, 0.8f, ParamKind::Percent, "", "Master",
     "Overall output volume."},
    {"filt_type", "Filter Type", 0.0f, 9.0f, 2.0f, ParamKind::FilterType, "", "Filter",
     "Filter type of filter 1."},
    {"filt_cutoff", "Filter Cutoff", 20.0f, 20000.0f, 5000.0f, ParamKind::Measured, " Hz", "Filter",
     "Cutoff frequency of filter 1."},
    {"filt_reso", "Filter Reso", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Resonance of filter 1; high values make it ring."},
    {"filt_drive", "Filter Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Drives the input of filter 1 into saturation."},
    {"filt_bypass", "Filter Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "Filter",
     "Bypasses filter 1."},
    {"chorus_rate", "Chorus Rate", 0.1f, 5.0f, 1.0f, ParamKind::Measured, " Hz", "FX/Chorus",
     "Speed of the chorus modulation."},
    {"chorus_depth", "Chorus Depth", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Chorus",
     "Depth of the chorus modulation."},
    {"chorus_mix", "Chorus Mix", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/Chorus",
     "Blend of chorus and dry signal."},
    {"chorus_bypass", "Chorus Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Chorus",
     "Bypasses the chorus."},
    {"delay_time_l", "Delay L", 0.01f, 2.0f, 0.3f, ParamKind::Measured, " s", "FX/Delay",
     "Delay time of the left channel."},
    {"delay_time_r", "Delay R", 0.01f, 2.0f, 0.4f, ParamKind::Measured, " s", "FX/Delay",
     "Delay time of the right channel."},
    {"delay_feedback", "Delay FB", 0.0f, 0.95f, 0.4f, ParamKind::Percent, "", "FX/Delay",
     "How much of each echo is fed back; higher values repeat longer."},
    {"delay_mix", "Delay Mix", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/Delay",
     "Blend of echoes and dry signal."},
    {"delay_bypass", "Delay Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Delay",
     "Bypasses the delay."},
    {"reverb_size", "Reverb Size", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Reverb",
     "Size of the room; larger rooms ring longer."},
    {"reverb_damp", "Reverb Damp", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Reverb",
     "How quickly high frequencies fade in the reverb tail."},
    {"reverb_mix", "Reverb Mix", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "FX/Reverb",
     "Blend of reverb and dry signal."},
    {"reverb_pre_delay", "Reverb PreDelay", 0.0f, 100.0f, 0.0f, ParamKind::Measured, " ms", "FX/Reverb",
     "Gap before the reverb starts."},
    {"reverb_bypass", "Reverb Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Reverb",
     "Bypasses the reverb."},
    {"eq_low_gain", "EQ Low", -12.0f, 12.0f, 0.0f, ParamKind::Measured, " dB", "FX/EQ",
     "Boost or cut of the low band."},
    {"eq_mid_gain", "EQ Mid", -12.0f, 12.0f, 0.0f, ParamKind::Measured, " dB", "FX/EQ",
     "Boost or cut of the mid band."},
    {"eq_high_gain", "EQ High", -12.0f, 12.0f, 0.0f, ParamKind::Measured, " dB", "FX/EQ",
     "Boost or cut of the high band."},
    {"eq_bypass", "EQ Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/EQ",
     "Bypasses the equaliser."},
    {"dist_drive", "Dist Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Distortion",
     "How hard the distortion is driven."},
    {"dist_mix", "Dist Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Distortion",
     "Blend of distorted and clean signal."},
    {"dist_bypass", "Dist Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Distortion",
     "Bypasses the distortion."},
    {"lfo1_rate", "LFO1 Rate", 0.01f, 50.0f, 0.13f, ParamKind::Measured, " Hz", "Mod/LFO 1",
     "Speed of LFO 1."},
    {"lfo1_depth", "LFO1 Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 1",
     "Output amount of LFO 1."},
    {"lfo1_shape", "LFO1 Shape", 0.0f, 7.0f, 0.0f, ParamKind::LfoShape, "", "Mod/LFO 1",
     "Waveform of LFO 1."},
    {"lfo2_rate", "LFO2 Rate", 0.01f, 50.0f, 0.37f, ParamKind::Measured, " Hz", "Mod/LFO 2",
     "Speed of LFO 2."},
    {"lfo2_depth", "LFO2 Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 2",
     "Output amount of LFO 2."},
    {"lfo2_shape", "LFO2 Shape", 0.0f, 7.0f, 0.0f, ParamKind::LfoShape, "", "Mod/LFO 2",
     "Waveform of LFO 2."},
    {"lfo3_rate", "LFO3 Rate", 0.01f, 50.0f, 1.0f, ParamKind::Measured, " Hz", "Mod/LFO 3",
     "Speed of LFO 3."},
    {"lfo3_depth", "LFO3 Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 3",
     "Output amount of LFO 3."},
    {"lfo3_shape", "LFO3 Shape", 0.0f, 7.0f, 0.0f, ParamKind::LfoShape, "", "Mod/LFO 3",
     "Waveform of LFO 3."},
    {"lfo4_rate", "LFO4 Rate", 0.01f, 50.0f, 2.0f, ParamKind::Measured, " Hz", "Mod/LFO 4",
     "Speed of LFO 4."},
    {"lfo4_depth", "LFO4 Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 4",
     "Output amount of LFO 4."},
    {"lfo4_shape", "LFO4 Shape", 0.0f, 7.0f, 0.0f, ParamKind::LfoShape, "", "Mod/LFO 4",
     "Waveform of LFO 4."},
    {"modenv1_attack", "ModEnv1 Atk", 0.001f, 10.0f, 0.01f, ParamKind::Measured, " s", "Mod/ModEnv 1",
     "Attack time of mod envelope 1."},
    {"modenv1_decay", "ModEnv1 Dec", 0.001f, 10.0f, 0.3f, ParamKind::Measured, " s", "Mod/ModEnv 1",
     "Decay time of mod envelope 1."},
    {"modenv1_sustain", "ModEnv1 Sus", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Mod/ModEnv 1",
     "Sustain level of mod envelope 1."},
    {"modenv1_release", "ModEnv1 Rel", 0.001f, 10.0f, 0.5f, ParamKind::Measured, " s", "Mod/ModEnv 1",
     "Release time of mod envelope 1."},
    {"modenv2_attack", "ModEnv2 Atk", 0.001f, 10.0f, 0.01f, ParamKind::Measured, " s", "Mod/ModEnv 2",
     "Attack time of mod envelope 2."},
    {"modenv2_decay", "ModEnv2 Dec", 0.001f, 10.0f, 0.3f, ParamKind::Measured, " s", "Mod/ModEnv 2",
     "Decay time of mod envelope 2."},
    {"modenv2_sustain", "ModEnv2 Sus", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Mod/ModEnv 2",
     "Sustain level of mod envelope 2."},
    {"modenv2_release", "ModEnv2 Rel", 0.001f, 10.0f, 0.5f, ParamKind::Measured, " s", "Mod/ModEnv 2",
     "Release time of mod envelope 2."},
    {"macro1", "Macro 1", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Macros",
     "Macro 1: one knob that moves everything routed to it."},
    {"macro2", "Macro 2", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Macros",
     "Macro 2: one knob that moves everything routed to it."},
    {"fm_mode", "FM Mode", 0.0f, 1.0f, 0.0f, ParamKind::FmMode, "", "Osc/FM",
     "Switches phase FM between the oscillators on or off."},
    {"fm_depth", "FM Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/FM",
     "Overall amount of frequency modulation."},
    {"mbsat_low_drive", "MBSat Lo Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Saturation of the low band."},
    {"mbsat_mid_drive", "MBSat Mid Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Saturation of the mid band."},
    {"mbsat_high_drive", "MBSat Hi Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Saturation of the high band."},
    {"mbsat_low_mix", "MBSat Lo Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Wet blend of the low band."},
    {"mbsat_mid_mix", "MBSat Mid Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Wet blend of the mid band."},
    {"mbsat_high_mix", "MBSat Hi Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Wet blend of the high band."},
    {"mbsat_low_xover", "MBSat Lo Xover", 50.0f, 1000.0f, 200.0f, ParamKind::Measured, " Hz", "FX/Multiband Sat",
     "Split frequency between the low and mid bands."},
    {"mbsat_high_xover", "MBSat Hi Xover", 1000.0f, 16000.0f, 4000.0f, ParamKind::Measured, " Hz", "FX/Multiband Sat",
     "Split frequency between the mid and high bands."},
    {"mbsat_mix", "MBSat Mix", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Multiband Sat",
     "Blend of saturated and dry signal."},
    {"mbsat_bypass", "MBSat Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Multiband Sat",
     "Bypasses the multiband saturator."},
    {"arp_enabled", "Arp On/Off", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Arp",
     "Turns the arpeggiator on."},
    {"arp_pattern", "Arp Pattern", 0.0f, 7.0f, 0.0f, ParamKind::ArpPattern, "", "Arp",
     "Order in which held notes are played."},
    {"arp_rate", "Arp Rate", 0.0f, 5.0f, 1.0f, ParamKind::ArpRate, "", "Arp",
     "Note length of each arpeggio step."},
    {"arp_gate", "Arp Gate", 0.05f, 1.0f, 0.5f, ParamKind::Percent, "", "Arp",
     "Length of each arpeggio note relative to its step."},
    {"arp_octaves", "Arp Octaves", 1.0f, 4.0f, 1.0f, ParamKind::Integer, "", "Arp",
     "Number of octaves the arpeggio climbs through."},
    {"arp_bpm", "Arp BPM", 40.0f, 300.0f, 120.0f, ParamKind::Measured, " BPM", "Arp",
     "Tempo of the arpeggiator when the host gives none."},
    {"note_bloom_rate", "Note Bloom Rate", 0.5f, 30.0f, 2.0f, ParamKind::Measured, " s", "Character",
     "Time a held note takes to bloom open."},
    {"osc_warmth", "Warmth", 0.0f, 1.0f, 0.15f, ParamKind::Percent, "", "Character",
     "Gentle analog-style saturation on the oscillator mix."},
    {"glide_time", "Glide", 0.0f, 2.0f, 0.0f, ParamKind::Measured, " s", "Character",
     "Time the pitch takes to glide from one note to the next."},
    {"osc1_stereo_width", "Osc1 Width", 0.0f, 1.0f, 0.7f, ParamKind::Percent, "", "Osc/Osc 1",
     "How wide oscillator 1's unison voices spread across the stereo field."},
    {"osc2_stereo_width", "Osc2 Width", 0.0f, 1.0f, 0.7f, ParamKind::Percent, "", "Osc/Osc 2",
     "How wide oscillator 2's unison voices spread across the stereo field."},
    {"filt_env_amount", "Filt Env", -1.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "How far the envelope moves the cutoff of filter 1, up or down."},
    {"chorus_mode", "Chorus Mode", 0.0f, 1.0f, 0.0f, ParamKind::ChorusMode, "", "FX/Chorus",
     "Classic two-voice chorus or a lush ensemble."},
    {"autofilter_position", "AutoFilt Pos", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/AutoFilter",
     "Position of the auto-filter in the effect chain."},
    {"autofilter_rate", "AutoFilt Rate", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " Hz", "FX/AutoFilter",
     "Speed of the auto-filter sweep."},
    {"autofilter_depth", "AutoFilt Depth", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/AutoFilter",
     "How far the auto-filter sweeps."},
    {"autofilter_mix", "AutoFilt Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/AutoFilter",
     "Blend of filtered and dry signal."},
    {"autofilter_reso", "AutoFilt Reso", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/AutoFilter",
     "Resonance of the auto-filter."},
    {"autofilter_bypass", "AutoFilt Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/AutoFilter",
     "Bypasses the auto-filter."},
    {"osc1_mode", "Osc1 Mode", 0.0f, 4.0f, 0.0f, ParamKind::OscMode, "", "Osc/Osc 1",
     "Sound source of oscillator 1: wavetable, SuperSaw, plucked string, modal or granular."},
    {"osc2_mode", "Osc2 Mode", 0.0f, 4.0f, 0.0f, ParamKind::OscMode, "", "Osc/Osc 2",
     "Sound source of oscillator 2: wavetable, SuperSaw, plucked string, modal or granular."},
    {"osc1_ss_mix", "Osc1 SS Mix", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 1",
     "Balance between the centre saw and the detuned saws in SuperSaw mode."},
    {"osc2_ss_mix", "Osc2 SS Mix", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 2",
     "Balance between the centre saw and the detuned saws in SuperSaw mode."},
    {"arp_vel_decay", "Arp Cycle Fade", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Arp",
     "How much quieter each following step gets."},
    {"lfo1_mode", "LFO1 Mode", 0.0f, 1.0f, 0.0f, ParamKind::LfoMode, "", "Mod/LFO 1",
     "Runs LFO 1 once for all voices or separately for each note."},
    {"lfo2_mode", "LFO2 Mode", 0.0f, 1.0f, 0.0f, ParamKind::LfoMode, "", "Mod/LFO 2",
     "Runs LFO 2 once for all voices or separately for each note."},
    {"lfo3_mode", "LFO3 Mode", 0.0f, 1.0f, 0.0f, ParamKind::LfoMode, "", "Mod/LFO 3",
     "Runs LFO 3 once for all voices or separately for each note."},
    {"lfo4_mode", "LFO4 Mode", 0.0f, 1.0f, 0.0f, ParamKind::LfoMode, "", "Mod/LFO 4",
     "Runs LFO 4 once for all voices or separately for each note."},
    {"lfo1_delay_ms", "LFO1 Delay", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 1",
     "Wait before LFO 1 starts after a note."},
    {"lfo2_delay_ms", "LFO2 Delay", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 2",
     "Wait before LFO 2 starts after a note."},
    {"lfo3_delay_ms", "LFO3 Delay", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 3",
     "Wait before LFO 3 starts after a note."},
    {"lfo4_delay_ms", "LFO4 Delay", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 4",
     "Wait before LFO 4 starts after a note."},
    {"lfo1_fade_ms", "LFO1 Fade In", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 1",
     "Time LFO 1 takes to fade in."},
    {"lfo2_fade_ms", "LFO2 Fade In", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 2",
     "Time LFO 2 takes to fade in."},
    {"lfo3_fade_ms", "LFO3 Fade In", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 3",
     "Time LFO 3 takes to fade in."},
    {"lfo4_fade_ms", "LFO4 Fade In", 0.0f, 2000.0f, 0.0f, ParamKind::Measured, " ms", "Mod/LFO 4",
     "Time LFO 4 takes to fade in."},
    {"noise_filter_mode", "Noise Filter Mode", 0.0f, 2.0f, 0.0f, ParamKind::NoiseFilterMode, "", "Osc/Noise",
     "Filter type applied to the noise."},
    {"pick_attack", "Pick Attack", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Noise",
     "Adds a short noise click to the start of each note."},
    {"osc1_ks_damping", "Osc1 KS Damping", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 1",
     "How quickly high frequencies fade from the plucked string."},
    {"osc1_ks_brightness", "Osc1 KS Brightness", 0.0f, 1.0f, 0.9f, ParamKind::Percent, "", "Osc/Osc 1",
     "Brightness of the pluck that excites the string."},
    {"osc1_ks_pick_pos", "Osc1 KS Pick Pos", 0.02f, 0.5f, 0.25f, ParamKind::Percent, "", "Osc/Osc 1",
     "Where along the string it is plucked; near the end sounds thinner."},
    {"osc1_ks_stretch", "Osc1 KS Stretch", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 1",
     "Stretches the string's overtones for a stiffer, bell-like tone."},
    {"osc1_ks_pick_dir", "Osc1 KS Pick Dir", 0.0f, 1.0f, 0.0f, ParamKind::PickDirection, "", "Osc/Osc 1",
     "Direction of the pick stroke on the string."},
    {"osc2_ks_damping", "Osc2 KS Damping", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 2",
     "How quickly high frequencies fade from the plucked string."},
    {"osc2_ks_brightness", "Osc2 KS Brightness", 0.0f, 1.0f, 0.9f, ParamKind::Percent, "", "Osc/Osc 2",
     "Brightness of the pluck that excites the string."},
    {"osc2_ks_pick_pos", "Osc2 KS Pick Pos", 0.02f, 0.5f, 0.25f, ParamKind::Percent, "", "Osc/Osc 2",
     "Where along the string it is plucked; near the end sounds thinner."},
    {"osc2_ks_stretch", "Osc2 KS Stretch", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 2",
     "Stretches the string's overtones for a stiffer, bell-like tone."},
    {"osc2_ks_pick_dir", "Osc2 KS Pick Dir", 0.0f, 1.0f, 0.0f, ParamKind::PickDirection, "", "Osc/Osc 2",
     "Direction of the pick stroke on the string."},
    {"arp_legato", "Arp Legato", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Arp",
     "Glides between arpeggio steps instead of retriggering."},
    {"voice_mode", "Voice Mode", 0.0f, 1.0f, 0.0f, ParamKind::VoiceMode, "", "Character",
     "Plays chords (poly) or one note at a time (mono)."},
    {"delay_sync", "Delay Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Delay",
     "Locks the delay time to the host tempo."},
    {"delay_division", "Delay Div", 0.0f, 9.0f, 3.0f, ParamKind::NoteDivision, "", "FX/Delay",
     "Note length of the delay when synced."},
    {"filt_formant_vowel", "Formant Vowel", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Filter",
     "Vowel of the formant filter of filter 1, from A through I to U."},
    {"fm_feedback", "FM Feedback", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/FM",
     "Feeds the modulator back into itself for grittier tones."},
    {"filt2_type", "Filter 2 Type", 0.0f, 9.0f, 0.0f, ParamKind::FilterType, "", "Filter",
     "Filter type of filter 2."},
    {"filt2_cutoff", "Filter 2 Cutoff", 20.0f, 20000.0f, 5000.0f, ParamKind::Measured, " Hz", "Filter",
     "Cutoff frequency of filter 2."},
    {"filt2_reso", "Filter 2 Reso", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Resonance of filter 2; high values make it ring."},
    {"filt2_drive", "Filter 2 Drive", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Drives the input of filter 2 into saturation."},
    {"filt2_bypass", "Filter 2 Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "Filter",
     "Bypasses filter 2."},
    {"filt2_formant_vowel", "Filter 2 Vowel", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Filter",
     "Vowel of the formant filter of filter 2, from A through I to U."},
    {"filt2_env_amount", "Filter 2 Env", -1.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "How far the envelope moves the cutoff of filter 2, up or down."},
    {"filt_routing", "Filter Routing", 0.0f, 2.0f, 0.0f, ParamKind::FilterRouting, "", "Filter",
     "How the two filters are connected: in series, in parallel or split between oscillators."},
    {"fx_chain_order", "FX Chain Order", 0.0f, 719.0f, 0.0f, ParamKind::Integer, "", "FX",
     "Order of the first six effects in the chain."},
    {"filt_dist_order", "Filter/Dist Order", 0.0f, 1.0f, 0.0f, ParamKind::Integer, "", "Filter",
     "Whether the distortion comes before or after the filters."},
    {"breath_depth", "Breath Depth", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Character/Breath",
     "Strength of the breath-like movement in level and tone."},
    {"breath_rate", "Breath Rate", 0.05f, 1.0f, 0.2f, ParamKind::Measured, " Hz", "Character/Breath",
     "Speed of the breath-like fluctuations."},
    {"breath_noise", "Breath Noise", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "Character/Breath",
     "Amount of airy noise added by the breath humanizer."},
    {"breath_vib_depth", "Vibrato Depth", 0.0f, 25.0f, 0.0f, ParamKind::Measured, " ct", "Character/Breath",
     "Depth of the natural vibrato."},
    {"breath_vib_rate", "Vibrato Rate", 2.0f, 8.0f, 5.0f, ParamKind::Measured, " Hz", "Character/Breath",
     "Speed of the natural vibrato."},
    {"amp_pitch_depth", "Amp>Pitch", 0.0f, 15.0f, 0.0f, ParamKind::Measured, " ct", "Character/Breath",
     "How much the pitch follows the loudness, as with a blown instrument."},
    {"attack_overshoot", "Attack Bend", -25.0f, 25.0f, 0.0f, ParamKind::Measured, " ct", "Character/Breath",
     "Pitch overshoot at the start of a note."},
    {"attack_overshoot_t", "Attack Bend Time", 10.0f, 150.0f, 50.0f, ParamKind::Measured, " ms", "Character/Breath",
     "How long the attack overshoot takes to settle."},
    {"osc1_warp_mode", "Osc1 Warp", 0.0f, 4.0f, 0.0f, ParamKind::WarpMode, "", "Osc/Osc 1",
     "How oscillator 1's waveform is bent before playback."},
    {"osc1_warp_amt", "Osc1 Warp Amt", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 1",
     "Strength of oscillator 1's warp."},
    {"osc2_warp_mode", "Osc2 Warp", 0.0f, 4.0f, 0.0f, ParamKind::WarpMode, "", "Osc/Osc 2",
     "How oscillator 2's waveform is bent before playback."},
    {"osc2_warp_amt", "Osc2 Warp Amt", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 2",
     "Strength of oscillator 2's warp."},
    {"mseg1_rate", "MSEG1 Rate", 0.1f, 10.0f, 1.0f, ParamKind::Number, "", "Mod/MSEG 1",
     "Playback speed of MSEG 1."},
    {"mseg2_rate", "MSEG2 Rate", 0.1f, 10.0f, 1.0f, ParamKind::Number, "", "Mod/MSEG 2",
     "Playback speed of MSEG 2."},
    {"script_depth", "Script Depth", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Mod/Script",
     "Scales how strongly the patch script modulates parameters."},
    {"lfo1_sync", "LFO1 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 1",
     "Locks LFO 1 to the host tempo."},
    {"lfo2_sync", "LFO2 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 2",
     "Locks LFO 2 to the host tempo."},
    {"lfo3_sync", "LFO3 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 3",
     "Locks LFO 3 to the host tempo."},
    {"lfo4_sync", "LFO4 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 4",
     "Locks LFO 4 to the host tempo."},
    {"lfo1_division", "LFO1 Div", 0.0f, 12.0f, 3.0f, ParamKind::NoteDivision, "", "Mod/LFO 1",
     "Note length of one LFO 1 cycle when synced."},
    {"lfo2_division", "LFO2 Div", 0.0f, 12.0f, 0.0f, ParamKind::NoteDivision, "", "Mod/LFO 2",
     "Note length of one LFO 2 cycle when synced."},
    {"lfo3_division", "LFO3 Div", 0.0f, 12.0f, 6.0f, ParamKind::NoteDivision, "", "Mod/LFO 3",
     "Note length of one LFO 3 cycle when synced."},
    {"lfo4_division", "LFO4 Div", 0.0f, 12.0f, 0.0f, ParamKind::NoteDivision, "", "Mod/LFO 4",
     "Note length of one LFO 4 cycle when synced."},
    {"volshaper_division", "VolShaper Div", 0.0f, 12.0f, 0.0f, ParamKind::NoteDivision, "", "FX/Volume Shaper",
     "Note length of one volume shape cycle."},
    {"volshaper_phase", "VolShaper Phase", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Volume Shaper",
     "Shifts the volume shape against the beat."},
    {"volshaper_mix", "VolShaper Mix", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Volume Shaper",
     "How strongly the drawn shape moves the volume."},
    {"volshaper_bypass", "VolShaper Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Volume Shaper",
     "Bypasses the volume shaper."},
    {"volshaper_position", "VolShaper Pos", 0.0f, 6.0f, 6.0f, ParamKind::Integer, "", "FX/Volume Shaper",
     "Position of the volume shaper in the effect chain."},
    {"osc1_spread_curve", "Osc1 Curve", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 1",
     "How unison detune is spread between the inner and outer voices."},
    {"osc2_spread_curve", "Osc2 Curve", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 2",
     "How unison detune is spread between the inner and outer voices."},
    {"osc3_wt_pos", "Osc3 WT Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 3",
     "Scans through the frames of oscillator 3's wavetable."},
    {"osc3_tune", "Osc3 Tune", -100.0f, 100.0f, 0.0f, ParamKind::Measured, " ct", "Osc/Osc 3",
     "Fine-tunes oscillator 3 in cents."},
    {"osc3_octave", "Osc3 Octave", -4.0f, 4.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 3",
     "Shifts oscillator 3 by whole octaves."},
    {"osc3_semi", "Osc3 Semi", -12.0f, 12.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 3",
     "Shifts oscillator 3 by semitones."},
    {"osc3_unison", "Osc3 Unison", 1.0f, 16.0f, 1.0f, ParamKind::Integer, "", "Osc/Osc 3",
     "Number of stacked unison voices oscillator 3 plays per note."},
    {"osc3_detune", "Osc3 Detune", 0.0f, 100.0f, 10.0f, ParamKind::Measured, " ct", "Osc/Osc 3",
     "How far oscillator 3's unison voices spread apart in pitch."},
    {"osc3_drift_amt", "Osc3 Drift", 0.0f, 50.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 3",
     "Amount of slow, analog-style pitch wander on oscillator 3."},
    {"osc3_drift_rate", "Osc3 Drift Rate", 0.01f, 0.5f, 0.1f, ParamKind::Measured, " Hz", "Osc/Osc 3",
     "Speed of oscillator 3's pitch drift."},
    {"osc3_level", "Osc3 Level", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 3",
     "Output level of oscillator 3."},
    {"osc3_pan", "Osc3 Pan", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Osc/Osc 3",
     "Places oscillator 3 in the stereo field."},
    {"osc3_mode", "Osc3 Mode", 0.0f, 4.0f, 0.0f, ParamKind::OscMode, "", "Osc/Osc 3",
     "Sound source of oscillator 3: wavetable, SuperSaw, plucked string, modal or granular."},
    {"osc3_ss_mix", "Osc3 SS Mix", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 3",
     "Balance between the centre saw and the detuned saws in SuperSaw mode."},
    {"osc3_stereo_width", "Osc3 Width", 0.0f, 1.0f, 0.7f, ParamKind::Percent, "", "Osc/Osc 3",
     "How wide oscillator 3's unison voices spread across the stereo field."},
    {"osc3_warp_mode", "Osc3 Warp", 0.0f, 4.0f, 0.0f, ParamKind::WarpMode, "", "Osc/Osc 3",
     "How oscillator 3's waveform is bent before playback."},
    {"osc3_warp_amt", "Osc3 Warp Amt", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 3",
     "Strength of oscillator 3's warp."},
    {"osc3_spread_curve", "Osc3 Curve", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 3",
     "How unison detune is spread between the inner and outer voices."},
    {"osc3_ks_damping", "Osc3 KS Damping", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 3",
     "How quickly high frequencies fade from the plucked string."},
    {"osc3_ks_brightness", "Osc3 KS Brightness", 0.0f, 1.0f, 0.9f, ParamKind::Percent, "", "Osc/Osc 3",
     "Brightness of the pluck that excites the string."},
    {"osc3_ks_pick_pos", "Osc3 KS Pick Pos", 0.02f, 0.5f, 0.25f, ParamKind::Percent, "", "Osc/Osc 3",
     "Where along the string it is plucked; near the end sounds thinner."},
    {"osc3_ks_stretch", "Osc3 KS Stretch", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 3",
     "Stretches the string's overtones for a stiffer, bell-like tone."},
    {"osc3_ks_pick_dir", "Osc3 KS Pick Dir", 0.0f, 1.0f, 0.0f, ParamKind::PickDirection, "", "Osc/Osc 3",
     "Direction of the pick stroke on the string."},
    {"osc1_modal_damp", "Osc1 Modal Damp", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 1",
     "How quickly the modal resonator rings out."},
    {"osc1_modal_inharm", "Osc1 Modal Inharm", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 1",
     "Moves the resonator's partials from harmonic towards metallic bar ratios."},
    {"osc1_modal_pos", "Osc1 Modal Pos", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "Osc/Osc 1",
     "Strike position on the resonating body; changes which partials ring."},
    {"osc2_modal_damp", "Osc2 Modal Damp", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 2",
     "How quickly the modal resonator rings out."},
    {"osc2_modal_inharm", "Osc2 Modal Inharm", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 2",
     "Moves the resonator's partials from harmonic towards metallic bar ratios."},
    {"osc2_modal_pos", "Osc2 Modal Pos", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "Osc/Osc 2",
     "Strike position on the resonating body; changes which partials ring."},
    {"osc3_modal_damp", "Osc3 Modal Damp", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "Osc/Osc 3",
     "How quickly the modal resonator rings out."},
    {"osc3_modal_inharm", "Osc3 Modal Inharm", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 3",
     "Moves the resonator's partials from harmonic towards metallic bar ratios."},
    {"osc3_modal_pos", "Osc3 Modal Pos", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "Osc/Osc 3",
     "Strike position on the resonating body; changes which partials ring."},
    {"master_tune", "Master Tune", -1200.0f, 1200.0f, 0.0f, ParamKind::Measured, " ct", "Master",
     "Tunes the whole instrument in cents."},
    {"reverb_shimmer_amount", "Reverb Shimmer", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Reverb",
     "Amount of pitch-shifted shimmer fed into the tail."},
    {"reverb_shimmer_pitch", "Reverb Shimmer Pitch", -24.0f, 24.0f, 12.0f, ParamKind::Measured, " st", "FX/Reverb",
     "Interval of the shimmer in semitones."},
    {"reverb_shimmer_damp", "Reverb Shimmer Damp", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Reverb",
     "Darkens the shimmer."},
    {"tape_drive", "Tape Drive", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/Tape",
     "How hard the tape is driven into saturation."},
    {"tape_tone", "Tape Tone", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Tape",
     "Tone of the tape, from dark to bright."},
    {"tape_wow", "Tape Wow", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Tape",
     "Slow pitch wobble of the tape."},
    {"tape_flutter", "Tape Flutter", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Tape",
     "Fast pitch flutter of the tape."},
    {"tape_bias", "Tape Bias", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Tape",
     "Tape bias; changes how the saturation breaks up."},
    {"tape_mix", "Tape Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Tape",
     "Blend of tape and dry signal."},
    {"tape_bypass", "Tape Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Tape",
     "Bypasses the tape."},
    {"tape_position", "Tape Pos", 0.0f, 7.0f, 7.0f, ParamKind::Integer, "", "FX/Tape",
     "Position of the tape in the effect chain."},
    {"phaser_rate", "Phaser Rate", 0.0f, 10.0f, 0.5f, ParamKind::Measured, " Hz", "FX/Phaser",
     "Speed of the phaser sweep."},
    {"phaser_depth", "Phaser Depth", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Phaser",
     "Depth of the phaser sweep."},
    {"phaser_center", "Phaser Center", 20.0f, 18000.0f, 1000.0f, ParamKind::Measured, " Hz", "FX/Phaser",
     "Centre frequency of the phaser sweep."},
    {"phaser_feedback", "Phaser Feedback", -0.95f, 0.95f, 0.0f, ParamKind::Number, "", "FX/Phaser",
     "Feedback of the phaser; higher values sound sharper."},
    {"phaser_stages", "Phaser Stages", 2.0f, 12.0f, 6.0f, ParamKind::Integer, "", "FX/Phaser",
     "Number of allpass stages; more stages give more notches."},
    {"phaser_spread", "Phaser Spread", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Phaser",
     "Offsets the left and right sweeps for stereo movement."},
    {"phaser_mode", "Phaser Mode", 0.0f, 1.0f, 0.0f, ParamKind::ModFxMode, "", "FX/Phaser",
     "Classic or organic phaser movement."},
    {"phaser_mix", "Phaser Mix", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Phaser",
     "Blend of phased and dry signal."},
    {"phaser_sync", "Phaser Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Phaser",
     "Locks the phaser sweep to the host tempo."},
    {"phaser_division", "Phaser Div", 0.0f, 9.0f, 3.0f, ParamKind::NoteDivision, "", "FX/Phaser",
     "Note length of one phaser sweep when synced."},
    {"phaser_bypass", "Phaser Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Phaser",
     "Bypasses the phaser."},
    {"phaser_position", "Phaser Pos", 0.0f, 8.0f, 8.0f, ParamKind::Integer, "", "FX/Phaser",
     "Position of the phaser in the effect chain."},
    {"flanger_rate", "Flanger Rate", 0.0f, 10.0f, 0.5f, ParamKind::Measured, " Hz", "FX/Flanger",
     "Speed of the flanger sweep."},
    {"flanger_depth", "Flanger Depth", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Flanger",
     "Depth of the flanger sweep."},
    {"flanger_manual", "Flanger Manual", 0.1f, 10.0f, 1.5f, ParamKind::Measured, " ms", "FX/Flanger",
     "Base delay of the flanger."},
    {"flanger_feedback", "Flanger Fdbk", -0.95f, 0.95f, 0.0f, ParamKind::Number, "", "FX/Flanger",
     "Feedback of the flanger; higher values sound metallic."},
    {"flanger_tzf", "Flanger TZF", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Flanger",
     "Through-zero flanging, where the sweep passes the dry signal."},
    {"flanger_spread", "Flanger Spread", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Flanger",
     "Offsets the left and right sweeps for stereo movement."},
    {"flanger_mode", "Flanger Mode", 0.0f, 1.0f, 0.0f, ParamKind::ModFxMode, "", "FX/Flanger",
     "Classic or organic flanger movement."},
    {"flanger_mix", "Flanger Mix", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Flanger",
     "Blend of flanged and dry signal."},
    {"flanger_sync", "Flanger Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Flanger",
     "Locks the flanger sweep to the host tempo."},
    {"flanger_division", "Flanger Div", 0.0f, 9.0f, 3.0f, ParamKind::NoteDivision, "", "FX/Flanger",
     "Note length of one flanger sweep when synced."},
    {"flanger_bypass", "Flanger Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Flanger",
     "Bypasses the flanger."},
    {"flanger_position", "Flanger Pos", 0.0f, 9.0f, 9.0f, ParamKind::Integer, "", "FX/Flanger",
     "Position of the flanger in the effect chain."},
    {"filt_comb_mode", "Comb Mode", 0.0f, 1.0f, 0.0f, ParamKind::CombMode, "", "Filter",
     "Open or closed comb response of filter 1."},
    {"filt_comb_damp", "Comb Damp", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Damping inside the comb filter of filter 1."},
    {"filt2_comb_mode", "Comb 2 Mode", 0.0f, 1.0f, 0.0f, ParamKind::CombMode, "", "Filter",
     "Open or closed comb response of filter 2."},
    {"filt2_comb_damp", "Comb 2 Damp", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Filter",
     "Damping inside the comb filter of filter 2."},
    {"macro3", "Macro 3", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Macros",
     "Macro 3: one knob that moves everything routed to it."},
    {"macro4", "Macro 4", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Macros",
     "Macro 4: one knob that moves everything routed to it."},
    {"midi_out", "MIDI Out", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/Generative",
     "Sends the notes the instrument plays to the host as MIDI."},
    {"dist_mode", "Dist Mode", 0.0f, 4.0f, 0.0f, ParamKind::DistortionMode, "", "FX/Distortion",
     "Character of the distortion."},
    {"stepseq1_div", "Step Seq 1 Rate", 0.0f, 12.0f, 6.0f, ParamKind::NoteDivision, "", "Mod/Step Seq 1",
     "Note length of each step of step sequencer 1."},
    {"stepseq2_div", "Step Seq 2 Rate", 0.0f, 12.0f, 6.0f, ParamKind::NoteDivision, "", "Mod/Step Seq 2",
     "Note length of each step of step sequencer 2."},
    {"arp_chance", "Arp Chance", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Arp",
     "Probability that a step plays."},
    {"arp_ratchet", "Arp Ratchet", 1.0f, 4.0f, 1.0f, ParamKind::Integer, "", "Arp",
     "Repeats each step this many times within its length."},
    {"delay_stutter", "Delay Stutter", 0.0f, 3.0f, 0.0f, ParamKind::Integer, "", "FX/Delay",
     "Repeats short slices of the delay line."},
    {"fm_algorithm", "FM Algorithm", 0.0f, 4.0f, 0.0f, ParamKind::FmAlgorithm, "", "Osc/FM",
     "How the FM operators are connected."},
    {"fm_op1_env_a", "FM Op1 Env A", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Attack time of FM operator 1's envelope."},
    {"fm_op1_env_d", "FM Op1 Env D", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Decay time of FM operator 1's envelope."},
    {"fm_op1_env_s", "FM Op1 Env S", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Osc/FM",
     "Sustain level of FM operator 1's envelope."},
    {"fm_op1_env_r", "FM Op1 Env R", 0.001f, 10.0f, 10.0f, ParamKind::Measured, " s", "Osc/FM",
     "Release time of FM operator 1's envelope."},
    {"fm_op2_env_a", "FM Op2 Env A", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Attack time of FM operator 2's envelope."},
    {"fm_op2_env_d", "FM Op2 Env D", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Decay time of FM operator 2's envelope."},
    {"fm_op2_env_s", "FM Op2 Env S", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Osc/FM",
     "Sustain level of FM operator 2's envelope."},
    {"fm_op2_env_r", "FM Op2 Env R", 0.001f, 10.0f, 10.0f, ParamKind::Measured, " s", "Osc/FM",
     "Release time of FM operator 2's envelope."},
    {"fm_op3_env_a", "FM Op3 Env A", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Attack time of FM operator 3's envelope."},
    {"fm_op3_env_d", "FM Op3 Env D", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Decay time of FM operator 3's envelope."},
    {"fm_op3_env_s", "FM Op3 Env S", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Osc/FM",
     "Sustain level of FM operator 3's envelope."},
    {"fm_op3_env_r", "FM Op3 Env R", 0.001f, 10.0f, 10.0f, ParamKind::Measured, " s", "Osc/FM",
     "Release time of FM operator 3's envelope."},
    {"fm_op4_env_a", "FM Op4 Env A", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Attack time of FM operator 4's envelope."},
    {"fm_op4_env_d", "FM Op4 Env D", 0.001f, 10.0f, 0.001f, ParamKind::Measured, " s", "Osc/FM",
     "Decay time of FM operator 4's envelope."},
    {"fm_op4_env_s", "FM Op4 Env S", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Osc/FM",
     "Sustain level of FM operator 4's envelope."},
    {"fm_op4_env_r", "FM Op4 Env R", 0.001f, 10.0f, 10.0f, ParamKind::Measured, " s", "Osc/FM",
     "Release time of FM operator 4's envelope."},
    {"fm_ratio_offset", "FM Ratio Offset", 0.95f, 1.05f, 1.0f, ParamKind::Number, "", "Osc/FM",
     "Offsets the frequency ratio of the modulating operators."},
    {"fm_op4_ratio", "FM Op4 Ratio", 0.25f, 16.0f, 1.0f, ParamKind::Number, "", "Osc/FM",
     "Frequency ratio of FM operator 4."},
    {"fm_op1_feedback", "FM Op1 Feedback", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/FM",
     "Self-feedback of FM operator 1."},
    {"fm_op3_feedback", "FM Op3 Feedback", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/FM",
     "Self-feedback of FM operator 3."},
    {"fm_op4_feedback", "FM Op4 Feedback", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/FM",
     "Self-feedback of FM operator 4."},
    {"osc1_gran_density", "Osc1 Gran Density", 1.0f, 200.0f, 40.0f, ParamKind::Measured, " /s", "Osc/Osc 1",
     "How many grains start per second."},
    {"osc1_gran_size", "Osc1 Gran Size", 5.0f, 500.0f, 120.0f, ParamKind::Measured, " ms", "Osc/Osc 1",
     "Length of each grain."},
    {"osc1_gran_position", "Osc1 Gran Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 1",
     "Where in the source the grains are taken from."},
    {"osc1_gran_spray", "Osc1 Gran Spray", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 1",
     "Random scatter of grain positions around the set position."},
    {"osc1_gran_pitch_jitter", "Osc1 Gran Jitter", 0.0f, 100.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 1",
     "Random pitch deviation of each grain."},
    {"osc1_gran_reverse", "Osc1 Gran Reverse", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 1",
     "Chance that a grain plays backwards."},
    {"osc1_gran_source", "Osc1 Gran Source", 0.0f, 1.0f, 0.0f, ParamKind::GrainSource, "", "Osc/Osc 1",
     "Whether grains come from the wavetable or from the loaded sample."},
    {"osc2_gran_density", "Osc2 Gran Density", 1.0f, 200.0f, 40.0f, ParamKind::Measured, " /s", "Osc/Osc 2",
     "How many grains start per second."},
    {"osc2_gran_size", "Osc2 Gran Size", 5.0f, 500.0f, 120.0f, ParamKind::Measured, " ms", "Osc/Osc 2",
     "Length of each grain."},
    {"osc2_gran_position", "Osc2 Gran Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 2",
     "Where in the source the grains are taken from."},
    {"osc2_gran_spray", "Osc2 Gran Spray", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 2",
     "Random scatter of grain positions around the set position."},
    {"osc2_gran_pitch_jitter", "Osc2 Gran Jitter", 0.0f, 100.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 2",
     "Random pitch deviation of each grain."},
    {"osc2_gran_reverse", "Osc2 Gran Reverse", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 2",
     "Chance that a grain plays backwards."},
    {"osc2_gran_source", "Osc2 Gran Source", 0.0f, 1.0f, 0.0f, ParamKind::GrainSource, "", "Osc/Osc 2",
     "Whether grains come from the wavetable or from the loaded sample."},
    {"osc3_gran_density", "Osc3 Gran Density", 1.0f, 200.0f, 40.0f, ParamKind::Measured, " /s", "Osc/Osc 3",
     "How many grains start per second."},
    {"osc3_gran_size", "Osc3 Gran Size", 5.0f, 500.0f, 120.0f, ParamKind::Measured, " ms", "Osc/Osc 3",
     "Length of each grain."},
    {"osc3_gran_position", "Osc3 Gran Pos", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Osc/Osc 3",
     "Where in the source the grains are taken from."},
    {"osc3_gran_spray", "Osc3 Gran Spray", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 3",
     "Random scatter of grain positions around the set position."},
    {"osc3_gran_pitch_jitter", "Osc3 Gran Jitter", 0.0f, 100.0f, 5.0f, ParamKind::Measured, " ct", "Osc/Osc 3",
     "Random pitch deviation of each grain."},
    {"osc3_gran_reverse", "Osc3 Gran Reverse", 0.0f, 1.0f, 0.2f, ParamKind::Percent, "", "Osc/Osc 3",
     "Chance that a grain plays backwards."},
    {"osc3_gran_source", "Osc3 Gran Source", 0.0f, 1.0f, 0.0f, ParamKind::GrainSource, "", "Osc/Osc 3",
     "Whether grains come from the wavetable or from the loaded sample."},
    {"reverb_long_mode", "Reverb Long", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Reverb",
     "Extends the reverb into a very long, ambient tail."},
    {"osc1_enabled", "Osc1 Enable", 0.0f, 1.0f, 1.0f, ParamKind::OffOn, "", "Osc/Osc 1",
     "Switches oscillator 1 on or off."},
    {"osc2_enabled", "Osc2 Enable", 0.0f, 1.0f, 1.0f, ParamKind::OffOn, "", "Osc/Osc 2",
     "Switches oscillator 2 on or off."},
    {"osc3_enabled", "Osc3 Enable", 0.0f, 1.0f, 1.0f, ParamKind::OffOn, "", "Osc/Osc 3",
     "Switches oscillator 3 on or off."},
    {"disperser_center", "Disperser Center", 20.0f, 18000.0f, 800.0f, ParamKind::Measured, " Hz", "FX/Disperser",
     "Centre frequency of the dispersion."},
    {"disperser_amount", "Disperser Amount", 1.0f, 32.0f, 12.0f, ParamKind::Integer, "", "FX/Disperser",
     "Amount of dispersion: how far high and low frequencies are pulled apart in time."},
    {"disperser_pinch", "Disperser Pinch", 0.0f, 1.0f, 0.5f, ParamKind::Percent, "", "FX/Disperser",
     "Narrows the dispersion around its centre frequency."},
    {"disperser_rate", "Disperser Rate", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " Hz", "FX/Disperser",
     "Speed of the disperser movement."},
    {"disperser_depth", "Disperser Depth", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/Disperser",
     "Depth of the disperser movement."},
    {"disperser_spread", "Disperser Spread", 0.0f, 1.0f, 0.3f, ParamKind::Percent, "", "FX/Disperser",
     "Offsets the left and right channels."},
    {"disperser_mode", "Disperser Mode", 0.0f, 1.0f, 0.0f, ParamKind::ModFxMode, "", "FX/Disperser",
     "Classic or organic disperser movement."},
    {"disperser_mix", "Disperser Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Disperser",
     "Blend of dispersed and dry signal."},
    {"disperser_bypass", "Disperser Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Disperser",
     "Bypasses the disperser."},
    {"disperser_position", "Disperser Pos", 0.0f, 10.0f, 10.0f, ParamKind::Integer, "", "FX/Disperser",
     "Position of the disperser in the effect chain."},
    {"reverb_gate", "Reverb Gate", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Reverb",
     "Cuts the reverb tail short for a gated sound."},
    {"scale_root", "Key", 0.0f, 11.0f, 0.0f, ParamKind::ScaleRoot, "", "Perform/Key",
     "Root note of the key."},
    {"scale_type", "Scale", 0.0f, 10.0f, 0.0f, ParamKind::ScaleType, "", "Perform/Key",
     "Scale that notes, chords and degrees follow."},
    {"tuning_type", "Tuning", 0.0f, 3.0f, 0.0f, ParamKind::TuningType, "", "Perform/Key",
     "Tuning system relative to the key's root."},
    {"chord_enabled", "Chord On", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Perform/Chord",
     "Plays a whole chord from every key."},
    {"chord_type", "Chord Type", 0.0f, 8.0f, 3.0f, ParamKind::ChordType, "", "Perform/Chord",
     "Chord built on each played note."},
    {"chord_voicing", "Chord Voicing", 0.0f, 2.0f, 0.0f, ParamKind::ChordVoicing, "", "Perform/Chord",
     "How the chord notes are spread."},
    {"chord_octaves", "Chord Octaves", 1.0f, 3.0f, 1.0f, ParamKind::Integer, "", "Perform/Chord",
     "Number of octaves the chord covers."},
    {"chord_latch", "Chord Latch", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Perform/Chord",
     "Keeps the chord sounding after the keys are released."},
    {"arp_ratchet_decay", "Arp Ratchet Fade", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Arp",
     "How much quieter each ratchet repeat gets."},
    {"osc2_degree", "Osc2 Degree", -7.0f, 7.0f, 0.0f, ParamKind::Integer, "", "Osc/Osc 2",
     "Transposes oscillator 2 by scale degrees of the current key."},
    {"texture_amount", "Texture Amount", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Texture",
     "Amount of granular texture layered on the voice."},
    {"texture_size", "Texture Size", 10.0f, 300.0f, 120.0f, ParamKind::Measured, " ms", "FX/Texture",
     "Length of the texture grains."},
    {"texture_density", "Texture Density", 1.0f, 100.0f, 30.0f, ParamKind::Measured, " /s", "FX/Texture",
     "How many texture grains play at once."},
    {"texture_delay", "Texture Delay", 0.0f, 400.0f, 80.0f, ParamKind::Measured, " ms", "FX/Texture",
     "How far back in time the texture grains reach."},
    {"texture_scatter", "Texture Scatter", 0.0f, 1.0f, 0.25f, ParamKind::Percent, "", "FX/Texture",
     "Random scatter of the texture grains."},
    {"texture_bypass", "Texture Bypass", 0.0f, 1.0f, 0.0f, ParamKind::OnBypass, "", "FX/Texture",
     "Bypasses the texture."},
    {"mseg1_sync", "MSEG1 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/MSEG 1",
     "Locks MSEG 1 to the host tempo."},
    {"mseg2_sync", "MSEG2 Sync", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/MSEG 2",
     "Locks MSEG 2 to the host tempo."},
    {"mseg1_division", "MSEG1 Div", 0.0f, 12.0f, 11.0f, ParamKind::NoteDivision, "", "Mod/MSEG 1",
     "Note length MSEG 1 takes to play its shape when synced."},
    {"mseg2_division", "MSEG2 Div", 0.0f, 12.0f, 10.0f, ParamKind::NoteDivision, "", "Mod/MSEG 2",
     "Note length MSEG 2 takes to play its shape when synced."},
    {"lfo1_phase", "LFO1 Phase", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 1",
     "Starting point in LFO 1's cycle."},
    {"lfo2_phase", "LFO2 Phase", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 2",
     "Starting point in LFO 2's cycle."},
    {"lfo3_phase", "LFO3 Phase", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 3",
     "Starting point in LFO 3's cycle."},
    {"lfo4_phase", "LFO4 Phase", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "Mod/LFO 4",
     "Starting point in LFO 4's cycle."},
    {"lfo1_unipolar", "LFO1 Uni", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 1",
     "Makes LFO 1 swing from 0 to 1 instead of -1 to 1."},
    {"lfo2_unipolar", "LFO2 Uni", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 2",
     "Makes LFO 2 swing from 0 to 1 instead of -1 to 1."},
    {"lfo3_unipolar", "LFO3 Uni", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 3",
     "Makes LFO 3 swing from 0 to 1 instead of -1 to 1."},
    {"lfo4_unipolar", "LFO4 Uni", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 4",
     "Makes LFO 4 swing from 0 to 1 instead of -1 to 1."},
    {"lfo1_oneshot", "LFO1 1Shot", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 1",
     "Plays LFO 1 through one cycle per note and then stops."},
    {"lfo2_oneshot", "LFO2 1Shot", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 2",
     "Plays LFO 2 through one cycle per note and then stops."},
    {"lfo3_oneshot", "LFO3 1Shot", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 3",
     "Plays LFO 3 through one cycle per note and then stops."},
    {"lfo4_oneshot", "LFO4 1Shot", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "Mod/LFO 4",
     "Plays LFO 4 through one cycle per note and then stops."},
    {"modenv1_delay", "ModEnv1 Delay", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Mod/ModEnv 1",
     "Wait before mod envelope 1 starts."},
    {"modenv1_hold", "ModEnv1 Hold", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Mod/ModEnv 1",
     "Time mod envelope 1 stays at its peak."},
    {"modenv1_attack_curve", "ModEnv1 Atk Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 1",
     "Shape of mod envelope 1's attack."},
    {"modenv1_decay_curve", "ModEnv1 Dec Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 1",
     "Shape of mod envelope 1's decay."},
    {"modenv1_release_curve", "ModEnv1 Rel Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 1",
     "Shape of mod envelope 1's release."},
    {"modenv2_delay", "ModEnv2 Delay", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Mod/ModEnv 2",
     "Wait before mod envelope 2 starts."},
    {"modenv2_hold", "ModEnv2 Hold", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Mod/ModEnv 2",
     "Time mod envelope 2 stays at its peak."},
    {"modenv2_attack_curve", "ModEnv2 Atk Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 2",
     "Shape of mod envelope 2's attack."},
    {"modenv2_decay_curve", "ModEnv2 Dec Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 2",
     "Shape of mod envelope 2's decay."},
    {"modenv2_release_curve", "ModEnv2 Rel Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Mod/ModEnv 2",
     "Shape of mod envelope 2's release."},
    {"amp_delay", "Amp Delay", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Envelope/Amp",
     "Wait before the amp envelope starts."},
    {"amp_hold", "Amp Hold", 0.0f, 10.0f, 0.0f, ParamKind::Measured, " s", "Envelope/Amp",
     "Time the amp envelope stays at full level before decaying."},
    {"amp_attack_curve", "Amp Atk Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Envelope/Amp",
     "Shape of the amp attack, from slow-starting to punchy."},
    {"amp_decay_curve", "Amp Dec Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Envelope/Amp",
     "Shape of the amp decay."},
    {"amp_release_curve", "Amp Rel Crv", -1.0f, 1.0f, 0.0f, ParamKind::Number, "", "Envelope/Amp",
     "Shape of the amp release."},
    {"filt_keytrack", "Filter Key Track", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Filter",
     "How much the cutoff of filter 1 follows the played note."},
    {"filt2_keytrack", "Filter 2 Key Track", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "Filter",
     "How much the cutoff of filter 2 follows the played note."},
    {"stutter_grid", "Stutter Grid", 0.0f, 12.0f, 6.0f, ParamKind::NoteDivision, "", "FX/Stutter",
     "Length of each repeated slice."},
    {"stutter_interval", "Stutter Interval", 0.0f, 4.0f, 2.0f, ParamKind::StutterInterval, "", "FX/Stutter",
     "How often the stutter can trigger."},
    {"stutter_offset", "Stutter Offset", 0.0f, 15.0f, 12.0f, ParamKind::Integer, "", "FX/Stutter",
     "Where in the interval the stutter window starts."},
    {"stutter_length", "Stutter Length", 0.0f, 1.0f, 0.25f, ParamKind::Percent, "", "FX/Stutter",
     "Length of the stuttered window."},
    {"stutter_chance", "Stutter Chance", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Stutter",
     "Probability that the stutter triggers."},
    {"stutter_repeats", "Stutter Repeats", 0.0f, 16.0f, 0.0f, ParamKind::Integer, "", "FX/Stutter",
     "How many times each slice repeats."},
    {"stutter_decay", "Stutter Decay", 0.0f, 1.0f, 0.0f, ParamKind::Percent, "", "FX/Stutter",
     "How much quieter each repeat gets."},
    {"stutter_pitch", "Stutter Pitch", -24.0f, 0.0f, 0.0f, ParamKind::Measured, " st", "FX/Stutter",
     "Pitch change of each repeat in semitones."},
    {"stutter_ramp", "Stutter Ramp", 0.0f, 0.75f, 0.0f, ParamKind::Percent, "", "FX/Stutter",
     "Makes repeats speed up or slow down across the window."},
    {"stutter_reverse", "Stutter Reverse", 0.0f, 2.0f, 0.0f, ParamKind::StutterReverse, "", "FX/Stutter",
     "Plays repeats backwards, alternately or all of them."},
    {"stutter_hold", "Stutter Hold", 0.0f, 1.0f, 0.0f, ParamKind::OffOn, "", "FX/Stutter",
     "Holds the current slice and keeps repeating it."},
    {"stutter_mode", "Stutter Mode", 0.0f, 2.0f, 1.0f, ParamKind::StutterMode, "", "FX/Stutter",
     "Mixes the stutter in, inserts it, or gates the signal."},
    {"stutter_mix", "Stutter Mix", 0.0f, 1.0f, 1.0f, ParamKind::Percent, "", "FX/Stutter",
     "Blend of stutter and dry signal."},
    {"stutter_bypass", "Stutter Bypass", 0.0f, 1.0f, 1.0f, ParamKind::OnBypass, "", "FX/Stutter",
     "Bypasses the stutter."},
    {"stutter_position", "Stutter Pos", 0.0f, 11.0f, 11.0f, ParamKind::Integer, "", "FX/Stutter",
     "Position of the stutter in the effect chain."},
}};

// The four macro rows, in macro order.
inline constexpr std::array<int, 4> macroParamRows = {ParamRow::macro1, ParamRow::macro2, ParamRow::macro3,
                                                     ParamRow::macro4};

} // namespace lumo::instrument
