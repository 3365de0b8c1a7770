// Compositing for the film frame: a centred overlay (the gate frame or the perforation mask)
// over a picture, repeated once above and below like the neighbouring frames of a strip, and a
// smaller picture placed at a texel offset inside a larger one. Reads at texel centres.

__kernel void kernel_morvanta_overscan_overlay(texture2d_r source, texture2d_w destination,
                                               texture2d_r overlay, float opacity,
                                               uint is_h_flipped, uint is_v_flipped,
                                               float2 offset) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 gid = texel.gid;
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 off = convert_int2(offset);
    int2 c = gid - off;

    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    if (c.x >= 0 && c.x < overlay_size.x && c.y >= 0 && c.y < overlay_size.y) {
        base = read_texel_centre(source, gid, texel.size);
    } else if (c.y < 0) {
        // Above the overlay: the source one overlay height further down, under its last rows.
        const int steps = (int)ceil((float)(-c.y) / (float)overlay_size.y);
        const int y = c.y + off.y + overlay_size.y * steps;
        base = read_texel_centre(source, (int2)(gid.x, y), texel.size);
        c.y += overlay_size.y;
    } else if (c.y >= overlay_size.y) {
        const int steps = (int)floor((float)c.y / (float)overlay_size.y);
        const int y = c.y + off.y - overlay_size.y * steps;
        base = read_texel_centre(source, (int2)(gid.x, y), texel.size);
        c.y -= overlay_size.y;
    }

    const int2 at = (int2)(is_h_flipped != 0u ? overlay_size.x - 1 - c.x : c.x,
                           is_v_flipped != 0u ? overlay_size.y - 1 - c.y : c.y);
    const float4 ov = read_texel_centre(overlay, at, overlay_size);
    const float4 result = mix(base, ov, ov.w);
    write_image(destination, blend(base, result, MVNT_Normal, (float4)(opacity)), gid);
}

// Outside the overlay the output is opaque red, which marks what the placed picture leaves out.
__kernel void kernel_morvanta_viewport_overlay(texture2d_r source, texture2d_w destination,
                                               texture2d_r overlay, float2 offset) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int2 overlay_size = get_texture_dim(overlay);
    const int2 c = texel.gid - convert_int2(offset);
    float4 base = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
    float4 color = (float4)(1.0f, 0.0f, 0.0f, 1.0f);
    if (c.x >= 0 && c.x < overlay_size.x && c.y >= 0 && c.y < overlay_size.y) {
        color = read_texel_centre(overlay, c, overlay_size);
    } else {
        base = read_texel_centre(source, texel.gid, texel.size);
    }
    write_image(destination, mix(base, color, color.w), texel.gid);
}
