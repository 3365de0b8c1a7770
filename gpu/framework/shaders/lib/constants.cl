// Colour constants of the device program. The hue ranges are in degrees (start of the ramp up,
// full weight, full weight, end of the ramp down).

__constant float3 kVEX_Y_YUV_factor = (float3)(0.2125f, 0.7154f, 0.0721f);
__constant float3 kVEX_Y_YCbCr_factor = (float3)(0.299f, 0.587f, 0.114f);
__constant float3 kVEX_Y_mean_factor = (float3)(0.3333f, 0.3333f, 0.3333f);

__constant float kVEX_Std_Gamma = 2.2f;
__constant float kVEX_RGB2SRGB_Gamma = 2.4f;

// D65 white of XYZ on the 0 to 100 scale.
__constant float kVEX_Cielab_X = 95.047f;
__constant float kVEX_Cielab_Y = 100.000f;
__constant float kVEX_Cielab_Z = 108.883f;

__constant float4 kVEX_HSV_K0 = (float4)(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
__constant float4 kVEX_HSV_K1 = (float4)(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);

__constant float4 kVEX_Reds = (float4)(315.0f, 345.0f, 15.0f, 45.0f);
__constant float4 kVEX_Yellows = (float4)(15.0f, 45.0f, 75.0f, 105.0f);
__constant float4 kVEX_Greens = (float4)(75.0f, 105.0f, 135.0f, 165.0f);
__constant float4 kVEX_Cyans = (float4)(135.0f, 165.0f, 195.0f, 225.0f);
__constant float4 kVEX_Blues = (float4)(195.0f, 225.0f, 255.0f, 285.0f);
__constant float4 kVEX_Magentas = (float4)(255.0f, 285.0f, 315.0f, 345.0f);

__constant float kVEX_COLOR_TEMP = 5000.0f;
__constant float kVEX_COLOR_TINT = 0.0f;
