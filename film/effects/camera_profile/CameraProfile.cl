// Camera profile: the source colour looked up in the camera profile's 3D LUT. The colour is
// neither clamped nor scaled first, so components outside [0, 1] read mirrored cells.

// The per-texel form the kernel's runs are held to.
static inline float4 camera_profile_texel(texture2d_r inTexture, int2 size, int2 gid,
                                          texture3d_r camera_lut) {
    const float4 c = sampled_color(inTexture, size, gid);
    return (float4)(read_image(camera_lut, c.xyz).xyz, c.w);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), so that
// the LUT reads are worked out in vector lanes.
#define CAMERA_PROFILE_TEXELS 16

__kernel void kernel_morvanta_camera_profile(texture2d_r inTexture, texture2d_w outTexture,
                                             texture3d_r camera_lut) {
    const int2 size = get_texture_dim(outTexture);
    const int2 gid = (int2)(get_global_id(0) * CAMERA_PROFILE_TEXELS, get_global_id(1));
    if (gid.x >= size.x || gid.y >= size.y) {
        return;
    }
    // Past the right edge the last texel is repeated and not written.
    float4 colour[CAMERA_PROFILE_TEXELS];
    resampled_run16(inTexture, size, gid, colour);
    float4 result[CAMERA_PROFILE_TEXELS];
    sample_texture16(camera_lut, MVNT_SAMPLER_FILTERED, colour, result);
    for (int k = 0; k < CAMERA_PROFILE_TEXELS; ++k) {
        result[k].w = colour[k].w;
    }
    write_image16(outTexture, result, gid);
}
