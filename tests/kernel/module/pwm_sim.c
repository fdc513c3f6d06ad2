// SPDX-License-Identifier: GPL-2.0
/*
 * A PWM chip without hardware: apply keeps the requested state and
 * get_state hands it back, so the kernel's PWM core and sysfs code run
 * unchanged above it. Two writable parameters make it refuse a change the
 * way a real controller would, to exercise the callers' error paths.
 *
 * Builds for 6.1 and later: the chip is embedded before 6.9 and comes from
 * pwmchip_alloc() from then on, and the ops carry their owner before 6.7.
 * From 6.13 on it describes waveforms instead (write_waveform and its
 * companions), which gives it the character device /dev/pwmchipN where the
 * kernel has one; every length is then rounded down to a whole step of
 * PWM_SIM_STEP_NS, as a clock divider would, so that tests can predict it.
 */
#include <linux/err.h>
#include <linux/math64.h>
#include <linux/minmax.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/platform_device.h>
#include <linux/pwm.h>
#include <linux/version.h>

#define PWM_SIM_CHANNELS 4

static unsigned long max_period_ns;
module_param(max_period_ns, ulong, 0644);
MODULE_PARM_DESC(max_period_ns, "refuse longer periods with ERANGE (0: no limit)");

static bool fixed_polarity_while_enabled;
module_param(fixed_polarity_while_enabled, bool, 0644);
MODULE_PARM_DESC(fixed_polarity_while_enabled,
		 "refuse a polarity change on a running channel with EBUSY");

#define PWM_SIM_CHIP_ALLOC (LINUX_VERSION_CODE >= KERNEL_VERSION(6, 9, 0))
#define PWM_SIM_WAVEFORMS (LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0))

static struct platform_device *pwm_sim_device;
#if PWM_SIM_CHIP_ALLOC
static struct pwm_chip *pwm_sim_chip;
#else
static struct pwm_chip pwm_sim_embedded_chip;
static struct pwm_chip *pwm_sim_chip = &pwm_sim_embedded_chip;
#endif

#if PWM_SIM_WAVEFORMS

#define PWM_SIM_STEP_NS 1000

/* The "hardware" of one channel: every length as a count of steps. */
struct pwm_sim_wfhw {
	u32 period_steps;
	u32 duty_steps;
	u32 offset_steps;
};

/* One entry per channel; the PWM core serialises the calls of each chip. */
static struct pwm_sim_wfhw pwm_sim_channels[PWM_SIM_CHANNELS];

static u32 pwm_sim_steps(u64 length_ns)
{
	return min_t(u64, div_u64(length_ns, PWM_SIM_STEP_NS), U32_MAX);
}

/*
 * The core's rules: the longest period not above the one asked, then the
 * longest duty and offset not above theirs; a period shorter than one step
 * becomes one step with no duty part, and 1 says so.
 */
static int pwm_sim_round_waveform_tohw(struct pwm_chip *chip, struct pwm_device *pwm,
				       const struct pwm_waveform *wf, void *_wfhw)
{
	struct pwm_sim_wfhw *wfhw = _wfhw;

	*wfhw = (struct pwm_sim_wfhw){ 0 };
	if (!wf->period_length_ns)
		return 0;
	wfhw->period_steps = pwm_sim_steps(wf->period_length_ns);
	if (!wfhw->period_steps) {
		wfhw->period_steps = 1;
		return 1;
	}
	wfhw->duty_steps = min(pwm_sim_steps(wf->duty_length_ns), wfhw->period_steps);
	wfhw->offset_steps = min(pwm_sim_steps(wf->duty_offset_ns), wfhw->period_steps - 1);
	return 0;
}

static int pwm_sim_round_waveform_fromhw(struct pwm_chip *chip, struct pwm_device *pwm,
					 const void *_wfhw, struct pwm_waveform *wf)
{
	const struct pwm_sim_wfhw *wfhw = _wfhw;

	*wf = (struct pwm_waveform){
		.period_length_ns = (u64)wfhw->period_steps * PWM_SIM_STEP_NS,
		.duty_length_ns = (u64)wfhw->duty_steps * PWM_SIM_STEP_NS,
		.duty_offset_ns = (u64)wfhw->offset_steps * PWM_SIM_STEP_NS,
	};
	return 0;
}

static int pwm_sim_read_waveform(struct pwm_chip *chip, struct pwm_device *pwm, void *_wfhw)
{
	struct pwm_sim_wfhw *wfhw = _wfhw;

	*wfhw = pwm_sim_channels[pwm->hwpwm];
	return 0;
}

/* As the core turns a polarity into a waveform: the duty part ends the period. */
static bool pwm_sim_inversed(const struct pwm_sim_wfhw *wfhw)
{
	return wfhw->offset_steps && wfhw->duty_steps + wfhw->offset_steps >= wfhw->period_steps;
}

static int pwm_sim_write_waveform(struct pwm_chip *chip, struct pwm_device *pwm,
				  const void *_wfhw)
{
	const struct pwm_sim_wfhw *wfhw = _wfhw;
	struct pwm_sim_wfhw *held = &pwm_sim_channels[pwm->hwpwm];
	unsigned long limit = READ_ONCE(max_period_ns);

	if (limit && (u64)wfhw->period_steps * PWM_SIM_STEP_NS > limit)
		return -ERANGE;
	if (READ_ONCE(fixed_polarity_while_enabled) && held->period_steps &&
	    wfhw->period_steps && pwm_sim_inversed(wfhw) != pwm_sim_inversed(held))
		return -EBUSY;
	*held = *wfhw;
	return 0;
}

static const struct pwm_ops pwm_sim_ops = {
	.sizeof_wfhw = sizeof(struct pwm_sim_wfhw),
	.round_waveform_tohw = pwm_sim_round_waveform_tohw,
	.round_waveform_fromhw = pwm_sim_round_waveform_fromhw,
	.read_waveform = pwm_sim_read_waveform,
	.write_waveform = pwm_sim_write_waveform,
};

#else

/* One entry per channel; sysfs serialises the changes of each channel. */
static struct pwm_state pwm_sim_channels[PWM_SIM_CHANNELS];

static int pwm_sim_apply(struct pwm_chip *chip, struct pwm_device *pwm,
			 const struct pwm_state *state)
{
	struct pwm_state *held = &pwm_sim_channels[pwm->hwpwm];
	unsigned long limit = READ_ONCE(max_period_ns);

	if (limit && state->period > limit)
		return -ERANGE;
	if (READ_ONCE(fixed_polarity_while_enabled) && held->enabled &&
	    state->enabled && state->polarity != held->polarity)
		return -EBUSY;
	*held = *state;
	return 0;
}

static int pwm_sim_get_state(struct pwm_chip *chip, struct pwm_device *pwm,
			     struct pwm_state *state)
{
	*state = pwm_sim_channels[pwm->hwpwm];
	return 0;
}

static const struct pwm_ops pwm_sim_ops = {
	.apply = pwm_sim_apply,
	.get_state = pwm_sim_get_state,
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 7, 0)
	.owner = THIS_MODULE,
#endif
};

#endif

static int pwm_sim_chip_create(struct device *parent)
{
#if PWM_SIM_CHIP_ALLOC
	pwm_sim_chip = pwmchip_alloc(parent, PWM_SIM_CHANNELS, 0);
	if (IS_ERR(pwm_sim_chip))
		return PTR_ERR(pwm_sim_chip);
#else
	pwm_sim_chip->dev = parent;
	pwm_sim_chip->npwm = PWM_SIM_CHANNELS;
#endif
	pwm_sim_chip->ops = &pwm_sim_ops;
	return 0;
}

static void pwm_sim_chip_release(void)
{
#if PWM_SIM_CHIP_ALLOC
	pwmchip_put(pwm_sim_chip);
#endif
}

static int __init pwm_sim_init(void)
{
	int err;

	pwm_sim_device = platform_device_register_simple("pwm-sim", PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(pwm_sim_device))
		return PTR_ERR(pwm_sim_device);

	err = pwm_sim_chip_create(&pwm_sim_device->dev);
	if (err)
		goto unregister;
	err = pwmchip_add(pwm_sim_chip);
	if (err)
		goto release;
	return 0;

release:
	pwm_sim_chip_release();
unregister:
	platform_device_unregister(pwm_sim_device);
	return err;
}

static void __exit pwm_sim_exit(void)
{
	pwmchip_remove(pwm_sim_chip);
	pwm_sim_chip_release();
	platform_device_unregister(pwm_sim_device);
}

module_init(pwm_sim_init);
module_exit(pwm_sim_exit);

MODULE_DESCRIPTION("Simulated PWM chip for testing sysfs users");
MODULE_LICENSE("GPL");
