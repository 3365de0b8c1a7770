// Vignette: an elliptical gradient in exposure stops laid out in full-frame coordinates, so that
// a viewport or a tile shows the part of the vignette the whole frame has there.

__kernel void kernel_vignette(texture2d_r source, texture2d_w destination, float2 center_point,
                              float start_point, float end_point, float exposure, float ratio,
                              float opacity, int gate_height, int gate_offset_y, int gate_border_y,
                              int gate_left, int gate_right, float2 roi_min, float2 roi_max) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(source, texel.size, texel.gid);

    float2 rmin = roi_min;
    float2 rmax = roi_max;
    float2 size = rmax - rmin;
    if (size.x <= 0.0f || size.y <= 0.0f || rmin.x < 0.0f || rmin.y < 0.0f || rmax.x > 1.0f ||
        rmax.y > 1.0f) {
        rmin = (float2)(0.0f);
        rmax = (float2)(1.0f);
        size = (float2)(1.0f);
    }
    const float rw = fmax(size.x, 1e-8f);
    const float rh = fmax(size.y, 1e-8f);
    const float w = (float)texel.size.x;
    const float h = (float)texel.size.y;

    const float2 p = (float2)((float)texel.gid.x, (float)texel.gid.y) + 0.5f;
    const float2 frame = rmin + p / (float2)(w, h) * size;

    // Distances count in frame heights on both axes.
    const float sx = rh * w / fmax(rw * h, 1e-8f);
    const float2 ellipse =
        ratio < 0.0f ? (float2)(1.0f, 1.0f - ratio) : (float2)(1.0f + ratio, 1.0f);
    const float2 scale = (float2)(sx, 1.0f) * ellipse;
    const float2 x = frame * scale;
    float2 centre = center_point * scale;

    // The gate shift: inert while the gate arguments are 0.
    const float full_height = h / rh;
    const float y = p.y / fmax(rh, 1e-8f) + rmin.y * full_height;
    const float shift = (float)(gate_height + gate_border_y) / fmax(full_height, 1e-8f) * scale.y;
    if (y < (float)gate_offset_y) {
        centre.y -= shift;
    } else if (y >= (float)(gate_height + gate_offset_y)) {
        centre.y += shift;
    }

    const float k = smoothstep(start_point, end_point, distance(x, centre));
    const float3 rgb = c.xyz + (c.xyz * exp2(exposure) - c.xyz) * k;
    write_image(destination, blend(c, (float4)(rgb, c.w), MVNT_Normal, opacity), texel.gid);
}
