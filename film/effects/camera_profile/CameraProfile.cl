// Camera profile: the source colour looked up in the camera profile's 3D LUT. The colour is
// neither clamped nor scaled first, so components outside [0, 1] read mirrored cells.

__kernel void kernel_morvanta_camera_profile(texture2d_r inTexture, texture2d_w outTexture,
                                             texture3d_r camera_lut) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = read_image(camera_lut, c.xyz).xyz;
    write_image(outTexture, (float4)(rgb, c.w), texel.gid);
}
