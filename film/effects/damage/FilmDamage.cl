// The damage patch passes: one kernel per number of patches (one to six), each reading its
// texel once and laying the patches over it in argument order, all under the same damage mask.

__kernel void kernel_morvanta_patch01_overlay(texture2d_r inTexture, texture2d_w outTexture,
                                              texture2d_r patch,
                                              __global const patch_params_t* params,
                                              texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    write_image(outTexture, color, tex.gid);
}

__kernel void
kernel_morvanta_patch02_overlay(texture2d_r inTexture, texture2d_w outTexture, texture2d_r patch,
                                __global const patch_params_t* params, texture2d_r patch2,
                                __global const patch_params_t* params2, texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    color = patch_color_one(tex, color, patch2, damage_mask, params2);
    write_image(outTexture, color, tex.gid);
}

__kernel void
kernel_morvanta_patch03_overlay(texture2d_r inTexture, texture2d_w outTexture, texture2d_r patch,
                                __global const patch_params_t* params, texture2d_r patch2,
                                __global const patch_params_t* params2, texture2d_r patch3,
                                __global const patch_params_t* params3, texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    color = patch_color_one(tex, color, patch2, damage_mask, params2);
    color = patch_color_one(tex, color, patch3, damage_mask, params3);
    write_image(outTexture, color, tex.gid);
}

__kernel void
kernel_morvanta_patch04_overlay(texture2d_r inTexture, texture2d_w outTexture, texture2d_r patch,
                                __global const patch_params_t* params, texture2d_r patch2,
                                __global const patch_params_t* params2, texture2d_r patch3,
                                __global const patch_params_t* params3, texture2d_r patch4,
                                __global const patch_params_t* params4, texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    color = patch_color_one(tex, color, patch2, damage_mask, params2);
    color = patch_color_one(tex, color, patch3, damage_mask, params3);
    color = patch_color_one(tex, color, patch4, damage_mask, params4);
    write_image(outTexture, color, tex.gid);
}

__kernel void
kernel_morvanta_patch05_overlay(texture2d_r inTexture, texture2d_w outTexture, texture2d_r patch,
                                __global const patch_params_t* params, texture2d_r patch2,
                                __global const patch_params_t* params2, texture2d_r patch3,
                                __global const patch_params_t* params3, texture2d_r patch4,
                                __global const patch_params_t* params4, texture2d_r patch5,
                                __global const patch_params_t* params5, texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    color = patch_color_one(tex, color, patch2, damage_mask, params2);
    color = patch_color_one(tex, color, patch3, damage_mask, params3);
    color = patch_color_one(tex, color, patch4, damage_mask, params4);
    color = patch_color_one(tex, color, patch5, damage_mask, params5);
    write_image(outTexture, color, tex.gid);
}

__kernel void
kernel_morvanta_patch06_overlay(texture2d_r inTexture, texture2d_w outTexture, texture2d_r patch,
                                __global const patch_params_t* params, texture2d_r patch2,
                                __global const patch_params_t* params2, texture2d_r patch3,
                                __global const patch_params_t* params3, texture2d_r patch4,
                                __global const patch_params_t* params4, texture2d_r patch5,
                                __global const patch_params_t* params5, texture2d_r patch6,
                                __global const patch_params_t* params6, texture2d_r damage_mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(tex)) {
        return;
    }
    float4 color = sampled_color(inTexture, tex.size, tex.gid);
    color = patch_color_one(tex, color, patch, damage_mask, params);
    color = patch_color_one(tex, color, patch2, damage_mask, params2);
    color = patch_color_one(tex, color, patch3, damage_mask, params3);
    color = patch_color_one(tex, color, patch4, damage_mask, params4);
    color = patch_color_one(tex, color, patch5, damage_mask, params5);
    color = patch_color_one(tex, color, patch6, damage_mask, params6);
    write_image(outTexture, color, tex.gid);
}
