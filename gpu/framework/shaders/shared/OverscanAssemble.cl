// The gate layer: the four border pieces of the gate and the two perforation strips composited
// into one straight-alpha frame, and the perforation mask (1 where no strip covers, falling to
// 0 inside the holes). Pieces are read nearest, clamped to their own edges.

static inline float4 overscan_piece(texture2d_r piece, int2 at) {
    const int2 size = get_texture_dim(piece);
    return sampled_color(piece, size, clamp(at, (int2)(0), size - 1));
}

// Straight-alpha "over", clamped to [0, 1].
static inline float4 overscan_over(float4 base, float4 p) {
    const float a = p.w + base.w * (1.0f - p.w);
    const float3 rgb = (p.xyz * p.w + base.xyz * base.w * (1.0f - p.w)) / (a <= 0.0f ? 1.0f : a);
    return clamp((float4)(rgb, a), 0.0f, 1.0f);
}

__kernel void kernel_morvanta_overscan(texture2d_r inTexture, texture2d_w outTexture,
                                       texture2d_r gate_left, texture2d_r gate_right,
                                       texture2d_r gate_top, texture2d_r gate_bottom,
                                       texture2d_r perforation_left, texture2d_r perforation_right,
                                       texture2d_w damage_mask,
                                       __global const overscan_params_t* params) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const int x = texel.gid.x, y = texel.gid.y;
    const int w = texel.size.x, h = texel.size.y;
    const float opacity = params->opacity;
    const perforation_t perforation = params->perforation;
    float4 colour = (float4)(0.0f);

    const int2 left_size = get_texture_dim(gate_left);
    const int2 right_size = get_texture_dim(gate_right);
    const int2 bottom_size = get_texture_dim(gate_bottom);
    if (x < left_size.x) {
        float4 p = overscan_piece(gate_left, (int2)(x, y));
        p.w *= opacity;
        colour = overscan_over(colour, p);
    }
    {
        const int2 q = (int2)(x - w + right_size.x, y - h + right_size.y);
        if (q.x >= 0 && q.y >= 0) {
            float4 p = overscan_piece(gate_right, q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }
    const int middle = w - right_size.x - left_size.x;
    {
        // Rows below the top piece repeat its last row.
        const int2 q = (int2)(x - left_size.x, y);
        if (q.x >= 0 && q.x < middle) {
            float4 p = overscan_piece(gate_top, q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }
    {
        const int2 q = (int2)(x - left_size.x, y - h + bottom_size.y);
        if (q.x >= 0 && q.y >= 0 && q.x < middle) {
            float4 p = overscan_piece(gate_bottom, q);
            p.w *= opacity;
            colour = overscan_over(colour, p);
        }
    }

    // Strips are bounded by their own size, so their edge columns are not smeared across the
    // frame; the right strip is mirrored and starts at its own column 0 on the frame's edge.
    float left_cover = 0.0f, right_cover = 0.0f;
    const int2 strip_left = get_texture_dim(perforation_left);
    const int2 strip_right = get_texture_dim(perforation_right);
    {
        const int2 q = (int2)(x, y - (int)floor(perforation.l_offset.y * (float)h));
        if (q.x >= 0 && q.y >= 0 && q.x < strip_left.x && q.y < strip_left.y &&
            perforation.left_opacity > 0.0f) {
            float4 p = overscan_piece(perforation_left, q);
            left_cover = p.w;
            p.w *= opacity * perforation.left_opacity;
            colour = overscan_over(colour, p);
        }
    }
    {
        const int start = (int)(perforation.r_offset.x * (float)w);
        const int2 q =
            (int2)(strip_right.x - 1 - (x - start), y - (int)(perforation.r_offset.y * (float)h));
        if (x >= start && q.x >= 0 && q.y >= 0 && q.x < strip_right.x && q.y < strip_right.y &&
            perforation.right_opacity > 0.0f) {
            float4 p = overscan_piece(perforation_right, q);
            right_cover = p.w;
            p.w *= opacity * perforation.right_opacity;
            colour = overscan_over(colour, p);
        }
    }

    // A negative exposure darkens only the darker half; a positive one brightens all.
    if (lum(colour.xyz) < 0.5f || perforation.exposure >= 0.0f) {
        colour.xyz = clamp(colour.xyz * exp2(perforation.exposure), 0.0f, 1.0f);
        colour = clamp(colour, 0.0f, 1.0f);
    }
    const float m = clamp(1.0f - (left_cover + right_cover), 0.0f, 1.0f);
    write_image(damage_mask, (float4)(m, m, m, 1.0f), texel.gid);
    write_image(outTexture, colour, texel.gid);
}
