// Test-only kernels appended to the embedded program in place of the library probes: the
// per-texel forms of the gate's run kernels, one texel per work-item.

__kernel void probe_overscan_overlay_texel(texture2d_r source, texture2d_w destination,
                                           texture2d_r overlay, float opacity, uint is_h_flipped,
                                           uint is_v_flipped, float2 offset, int2 origin,
                                           int2 frame) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(destination,
                overscan_overlay_texel(source, overlay, opacity, is_h_flipped, is_v_flipped, offset,
                                       gid + origin, frame),
                gid);
}

__kernel void probe_vignette_texel(texture2d_r source, texture2d_w destination, float2 center_point,
                                   float start_point, float end_point, float exposure, float ratio,
                                   float opacity, int gate_height, int gate_offset_y,
                                   int gate_border_y, int gate_left, int gate_right, float2 roi_min,
                                   float2 roi_max) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(destination,
                vignette_texel(source, get_texture_dim(destination), gid, center_point, start_point,
                               end_point, exposure, ratio, opacity, gate_height, gate_offset_y,
                               gate_border_y, roi_min, roi_max),
                gid);
}

__kernel void probe_transformation_texel(texture2d_r source, texture2d_w destination, float scale_x,
                                         float scale_y, float x, float y, float angle) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(destination,
                transformation_texel(source, gid, get_texture_dim(destination), scale_x, scale_y, x,
                                     y, angle),
                gid);
}

// The pieces read through the texture reads, not as rgba32float texels.
__kernel void probe_overscan_layer_texel(texture2d_w destination, texture2d_r gate_left,
                                         texture2d_r gate_right, texture2d_r gate_top,
                                         texture2d_r gate_bottom, texture2d_r perforation_left,
                                         texture2d_r perforation_right, texture2d_w damage_mask,
                                         __global const overscan_params_t* params) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    const int2 size = get_texture_dim(destination);
    const overscan_pieces_t pieces =
        overscan_pieces(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                        perforation_right, params, size.x, size.y, false);
    float m;
    const float4 colour = overscan_layer_texel(
        gate_left, gate_right, gate_top, gate_bottom, perforation_left, perforation_right, &pieces,
        params, exp2(params->perforation.exposure), gid.x, gid.y, size.x, size.y, &m);
    write_image(damage_mask, (float4)(m, m, m, 1.0f), gid);
    write_image(destination, colour, gid);
}

__kernel void probe_viewport_overlay_texel(texture2d_r source, texture2d_w destination,
                                           texture2d_r overlay, float2 offset) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(destination,
                viewport_overlay_texel(source, overlay, offset, gid, get_texture_dim(destination)),
                gid);
}

__kernel void probe_vignette_framed_texel(texture2d_r source, texture2d_w destination,
                                          texture2d_r overlay, float2 center_point,
                                          float start_point, float end_point, float exposure,
                                          float ratio, float opacity, float2 offset, int2 origin) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(destination,
                vignette_framed_texel(source, overlay, gid + origin, center_point, start_point,
                                      end_point, exposure, ratio, opacity, offset),
                gid);
}

__kernel void probe_transformation_region_texel(texture2d_r source, texture2d_w destination,
                                                float scale, float x, float y, int2 origin) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    write_image(
        destination,
        transformation_region_texel(source, gid, get_texture_dim(destination), scale, x, y, origin),
        gid);
}
