#pragma once
// The plug-in's CLAP id: the one plug-in the factory makes and the plug-in
// every preset the preset provider lists belongs to.
namespace lumo::instrument {

inline constexpr char kPluginId[] = "com.quorvale.clap.orvanta";

} // namespace lumo::instrument
